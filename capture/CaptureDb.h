// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/CaptureMeta.h"

#include <string>

// NAME.tbc.db, the SQLite metadata of current releases of the tool chain:
// table capture (system), pcm_audio_parameters (bits, is_signed,
// is_little_endian, sample_rate), field_record (field_id from 0,
// audio_samples) and, once the VBI step has run, vbi (field_id, vbi0 = line
// 16). Where a table has a capture_id, the rows of the file's one capture
// are read. The file is opened read-only and only read, and nothing appears
// beside it (no -shm or -wal). A file that is not SQLite, is damaged, lacks
// a table or column, holds an impossible value or numbers its fields other
// than 0, 1, 2, ... gives the error that says so, with SQLite's own words
// where SQLite found it. A NULL (or -1, the tool chain's "unknown")
// audio_samples or vbi0 is a value not recorded.
TCaptureMetaResult ReadCaptureDb(const std::string &Path);
