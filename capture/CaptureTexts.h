// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The capture metadata of the LaserDisc tool chain (NAME.tbc.db,
// NAME.tbc.json), each followed by the file's name and, in brackets, what
// was found there.
inline constexpr char SCaptureMetaDamaged[] = "Capture metadata damaged: ";
inline constexpr char SCaptureMetaIncomplete[] = "Capture metadata incomplete: ";
inline constexpr char SCaptureMetaBadValue[] = "Capture metadata holds an impossible value: ";
inline constexpr char SCaptureMetaInconsistent[] = "Capture metadata contradicts itself: ";
// The metadata against the .pcm, followed by "NAME counts N frames, NAME holds M".
inline constexpr char SCaptureMetaOtherCapture[]
        = "Capture metadata from another capture (more than a field apart): ";
inline constexpr char SCaptureMetaLengthNear[]
        = "Capture metadata and .pcm differ by less than a field (the last segment ends with "
          "the .pcm): ";
// A capture whose metadata gives no CX status, said once.
inline constexpr char SCxNoVbi[] = "The capture's metadata holds no VBI codes, so no CX status "
                                   "(the tool chain's VBI step adds them): decoded with --mode "
                                   "and --level";
inline constexpr char SCxNoStatusCode[] = "No field of the capture carries a CX status code "
                                          "(VBI line 16): decoded with --mode and --level";
// Between the ends of a range of times or frames.
inline constexpr char SRangeDash[] = "\u2013";
