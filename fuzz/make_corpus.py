#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the small seed corpus of valid and broken WAV heads into fuzz/corpus/."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")


def chunk(cid, body, size=None):
    data = cid + struct.pack("<I", len(body) if size is None else size) + body
    return data + (b"\0" if len(body) % 2 else b"")


def fmt(tag=1, ch=2, rate=44100, align=4, bits=16, extra=b""):
    body = struct.pack("<HHIIHH", tag, ch, rate, rate * align, align, bits) + extra
    return chunk(b"fmt ", body)


def riff(chunks, size=None, rid=b"RIFF", form=b"WAVE"):
    body = form + b"".join(chunks)
    return rid + struct.pack("<I", len(body) if size is None else size) + body


def samples(n, seed=1):
    return bytes((seed + i * 37 + (i >> 3)) & 0xFF for i in range(n))


seeds = {
    "int16-stereo.wav": riff([fmt(), chunk(b"data", samples(64))]),
    "int16-mono-1000hz.wav": riff([fmt(ch=1, rate=1000, align=2), chunk(b"data", samples(500))]),
    "int24-stereo.wav": riff([fmt(ch=2, rate=48000, align=6, bits=24), chunk(b"data", samples(60))]),
    "int32-mono.wav": riff([fmt(ch=1, rate=96000, align=4, bits=32), chunk(b"data", samples(40))]),
    "float-stereo.wav": riff([fmt(tag=3, ch=2, rate=44100, align=8, bits=32),
                              chunk(b"data", struct.pack("<4f", 0.5, -2.5, 1e30, -0.0))]),
    "fmt18-fact-list.wav": riff([chunk(b"LIST", samples(10)), fmt(extra=b"\0\0"),
                                 chunk(b"fact", struct.pack("<I", 4)), chunk(b"junk", samples(5)),
                                 chunk(b"data", samples(16)), chunk(b"LIST", samples(4))]),
    "data-before-fmt.wav": riff([chunk(b"data", samples(8)), fmt()]),
    "rifx.wav": riff([fmt(), chunk(b"data", samples(8))], rid=b"RIFX"),
    "riffsize-zero.wav": riff([fmt(), chunk(b"data", samples(8))], size=0),
    "huge-chunk.wav": riff([chunk(b"junk", b"", 0xFFFFFFFF), fmt(), chunk(b"data", samples(8))],
                           size=0xFFFFFFFF),
    "data-past-end.wav": riff([fmt(rate=1000), chunk(b"data", samples(100), 0xFFFFFFF0)]),
    "fmt-short.wav": riff([chunk(b"fmt ", samples(12)), chunk(b"data", samples(8))]),
    "wide-192k.wav": riff([fmt(ch=2, rate=192000, align=8, bits=32), chunk(b"data", samples(64))]),
}

os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
