// SPDX-License-Identifier: GPL-3.0-or-later
// Tags across containers, on files that other programs tagged (sox, metaflac,
// TagLib itself, byte images of chunks other tools write), checked by reading
// the outputs back with TagLib and metaflac.

#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/WavBuilder.h"
#include "tags/InfoFields.h"
#include "tags/InputTags.h"
#include "tags/Provenance.h"
#include "tags/TagPlan.h"

#include <gtest/gtest.h>
#include <taglib/infotag.h>
#include <taglib/tfilestream.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

using namespace testkit;
using TFields = std::vector<std::pair<std::string, std::string>>;

// The note written by the writing tests and expected back from the files they produce.
const TProvenance Ours {"cxdecode", "1.4.0", TCXMode::CX15, -12.3};

// Only an exact key-and-value pair counts; a key with another value does not.
bool Has(const TFields &Fields, const std::string &Key, const std::string &Value)
{
    return std::find(Fields.begin(), Fields.end(), std::make_pair(Key, Value)) != Fields.end();
}

// The text's bytes without a terminator, for std::string arguments.
Bytes AsBytes(const std::string &Text)
{
    return Bytes(Text.begin(), Text.end());
}

// Most significant byte first, as AIFF sizes are: 0x12345678 gives 12 34 56 78.
Bytes Be32(uint32_t V)
{
    return {uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)};
}

Bytes Cat(std::initializer_list<Bytes> Parts)
{
    Bytes out;
    for (const Bytes &p : Parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The size is big-endian, unlike WAV's. An odd body gets one pad byte that the size does not
// count.
Bytes AiffChunk(const char *Id, const Bytes &Body)
{
    // std::string(Id, 4) keeps exactly four characters, so "(c) " keeps its trailing space.
    Bytes chunk = Cat({AsBytes(std::string(Id, 4)), Be32(uint32_t(Body.size())), Body});
    if (Body.size() & 1)
        chunk.push_back(0);
    return chunk;
}

// An AIFF with the text chunks of the AIFF documents, as a tagger writes them.
Bytes AiffWithTexts()
{
    // An 18-byte body, even in length, so AiffChunk adds no pad.
    const Bytes comm = {0, 2, 0, 0, 0, 4, 0, 16, 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    // Offset and block size of zero, then 16 zero bytes of sound.
    Bytes ssnd = Cat({Be32(0), Be32(0), Bytes(16, 0)});
    const Bytes chunks
            = Cat({AiffChunk("COMM", comm), AiffChunk("NAME", AsBytes("Side A")),
                   AiffChunk("AUTH", AsBytes("The Band")), AiffChunk("(c) ", AsBytes("1983 Label")),
                   AiffChunk("ANNO", AsBytes("needle drop")), AiffChunk("SSND", ssnd)});
    // The FORM size counts the "AIFF" form type as well, hence the + 4.
    return Cat({AsBytes("FORM"), Be32(uint32_t(chunks.size() + 4)), AsBytes("AIFF"), chunks});
}

// RunProgram with no file limit and the test's own standard input.
TProgramResult Tool(const TTempDir &Dir, const std::string &Program,
                    const std::vector<std::string> &Args)
{
    return RunProgram(Program, Dir, Args);
}

// Each input is made by an outside tool or as a byte image. Each is checked for its container
// name, exact fields, picture count and bext flag, with no notes.
TEST(Tags, EachContainersTagsAreReadAsFields)
{
    TTempDir dir;
    ASSERT_EQ(Tool(dir, SOX_PATH,
                   {"-n", "-r", "44100", "-c", "2", "-b", "16", "plain.wav", "synth", "0.2", "sine",
                    "440"})
                      .Status,
              0);
    ASSERT_EQ(Tool(dir, SOX_PATH,
                   {"plain.wav", "--comment", "TITLE=Side A", "--add-comment", "ARTIST=The Band",
                    "tagged.flac"})
                      .Status,
              0);
    // The spec passes type, MIME type, description and size, and the file's bytes are embedded as
    // they are.
    ASSERT_TRUE(WriteFile(dir / "cover.png", AsBytes("\x89PNG not really a picture")));
    ASSERT_EQ(Tool(dir, METAFLAC_PATH,
                   {"--import-picture-from=3|image/png|front|1x1x24|cover.png", "tagged.flac"})
                      .Status,
              0);
    ASSERT_EQ(Tool(dir, SOX_PATH, {"plain.wav", "--comment", "sox was here", "sox.aiff"}).Status,
              0);
    ASSERT_TRUE(WriteFile(dir / "texts.aiff", AiffWithTexts()));
    // IXYZ is not a usual INFO id; the case below expects it as the field INFO_IXYZ. The bext
    // chunk sets only HasBext and adds no field.
    const Bytes info
            = InfoBody({{"INAM", "Seite A"}, {"ICMT", "Mönchengladbach"}, {"IXYZ", "odd"}});
    ASSERT_TRUE(WriteFile(dir / "info.wav",
                          BuildWav({.Data = Bytes(400, 1),
                                    .AfterData = {{"LIST", info}, {"bext", Bytes(602, 0)}}})));
    // A Latin-1 entry as older tools wrote it.
    ASSERT_TRUE(WriteFile(dir / "latin1.wav",
                          BuildWav({.Data = Bytes(40, 1),
                                    .BeforeData = {{"LIST",
                                                    Cat({AsBytes("INFO"),
                                                         AsBytes("INAM"),
                                                         {5, 0, 0, 0},
                                                         {'D', 0xE9, 'j', 0xE0, 0},
                                                         {0}})}}})));
    // W64 carries no tags here, so its case expects no fields.
    ASSERT_EQ(Tool(dir, SOX_PATH, {"plain.wav", "-t", "w64", "plain.w64"}).Status, 0);

    struct TCase
    {
        const char *File;
        const char *Container;
        TFields Fields;
        size_t Pictures;
        bool Bext;
    } cases[] = {
            {"tagged.flac", "FLAC", {{"TITLE", "Side A"}, {"ARTIST", "The Band"}}, 1, false},
            {"sox.aiff", "AIFF", {{"COMMENT", "sox was here"}}, 0, false},
            {"texts.aiff",
             "AIFF",
             {{"TITLE", "Side A"},
              {"ARTIST", "The Band"},
              {"COPYRIGHT", "1983 Label"},
              {"COMMENT", "needle drop"}},
             0,
             false},
            {"info.wav",
             "WAV",
             {{"TITLE", "Seite A"}, {"COMMENT", "Mönchengladbach"}, {"INFO_IXYZ", "odd"}},
             0,
             true},
            {"latin1.wav", "WAV", {{"TITLE", "Déjà"}}, 0, false},
            {"plain.w64", "W64", {}, 0, false},
            {"plain.wav", "WAV", {}, 0, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.File);
        const TInputTags tags = ReadInputTags(dir / c.File);
        EXPECT_EQ(tags.Container, c.Container);
        // None of these inputs should produce a note.
        EXPECT_TRUE(tags.Notes.empty());
        for (const auto &[key, value] : c.Fields)
            EXPECT_TRUE(Has(tags.Fields, key, value)) << key << "=" << value;
        // Checking the count as well means no field beyond the listed ones slips through.
        EXPECT_EQ(tags.Fields.size(), c.Fields.size());
        EXPECT_EQ(tags.Pictures.size(), c.Pictures);
        EXPECT_EQ(tags.HasBext, c.Bext);
    }
    // The picture's bytes must equal the whole cover.png file that metaflac embedded.
    const TInputTags flac = ReadInputTags(dir / "tagged.flac");
    ASSERT_EQ(flac.Pictures.size(), 1u);
    EXPECT_EQ(flac.Pictures[0].MimeType, "image/png");
    EXPECT_EQ(flac.Pictures[0].Description, "front");
    EXPECT_TRUE(flac.Pictures[0].Data == ReadFile(dir / "cover.png"));
}

// FLAC out: the input's fields and pictures, and the note, written into the
// finished file, read back by metaflac and by our own reader.
TEST(Tags, AFlacOutputGetsFieldsPicturesAndTheNote)
{
    // A 24-bit, 48 kHz FLAC made by sox stands in for a finished output before tagging.
    TTempDir dir;
    ASSERT_EQ(Tool(dir, SOX_PATH,
                   {"-n", "-r", "48000", "-c", "2", "-b", "24", "out.partial.flac", "synth", "0.2",
                    "sine", "440"})
                      .Status,
              0);
    const Bytes before = ReadFile(dir / "out.partial.flac");
    TInputTags tags;
    tags.Container = "WAV";
    // Two COMMENT values check that both survive and keep their order.
    tags.Fields = {{"TITLE", "Side A"}, {"COMMENT", "Mönchengladbach"}, {"COMMENT", "second"}};
    tags.Pictures = {{3, "image/jpeg", "front", Bytes(5000, 7)}};
    tags.HasBext = true;
    // The only note is about bext, since a FLAC target has nowhere to keep it.
    const TTagPlan plan = PlanTags(TTagTarget::Flac, tags, {}, Ours);
    ASSERT_EQ(plan.Notes.size(), 1u);
    EXPECT_EQ(TagNoteText(plan.Notes[0]), "bext chunk: not kept in a FLAC output");
    // The test expects an empty result from a successful apply.
    EXPECT_TRUE(ApplyTags(dir / "out.partial.flac", plan).empty());

    // With "-", metaflac writes the exported tags to standard output.
    const TProgramResult exported
            = Tool(dir, METAFLAC_PATH, {"--export-tags-to=-", "out.partial.flac"});
    ASSERT_EQ(exported.Status, 0) << exported.Err;
    // TagLib writes the comments by name, each name's values in their order.
    EXPECT_EQ(exported.Out,
              "COMMENT=Mönchengladbach\nCOMMENT=second\n"
              "OSTREL_CX_DECODE=cxdecode 1.4.0, mode cx15, level -12.3 dB\n"
              "TITLE=Side A\n");
    EXPECT_EQ(Tool(dir, METAFLAC_PATH, {"--export-picture-to=pic.jpg", "out.partial.flac"}).Status,
              0);
    EXPECT_TRUE(ReadFile(dir / "pic.jpg") == tags.Pictures[0].Data);
    // The audio is untouched: flac's own check of its MD5 holds.
    EXPECT_EQ(Tool(dir, "/usr/bin/flac", {"-s", "-t", "out.partial.flac"}).Status, 0);
    // The file must grow, since the tags and a 5000-byte picture were added.
    EXPECT_GT(ReadFile(dir / "out.partial.flac").size(), before.size());

    EXPECT_EQ(ReadProvenance(dir / "out.partial.flac"), Ours);
    // Our output read as an input: its fields, without our note.
    const TInputTags again = ReadInputTags(dir / "out.partial.flac");
    // TITLE and the two COMMENT values; the note is not counted as a field.
    EXPECT_EQ(again.Fields.size(), 3u);
    EXPECT_EQ(again.Pictures.size(), 1u);

    // Applied again (a second run over the same file): replaced, not doubled.
    EXPECT_TRUE(ApplyTags(dir / "out.partial.flac", plan).empty());
    EXPECT_EQ(Tool(dir, METAFLAC_PATH, {"--export-tags-to=-", "out.partial.flac"}).Out,
              exported.Out);
}

// Only the id and the body are compared.
bool Same(const TKeptChunk &A, const TKeptChunk &B)
{
    return A.Id == B.Id && A.Body == B.Body;
}

bool Same(const std::vector<TKeptChunk> &A, const std::vector<TKeptChunk> &B)
{
    // The four-iterator form of std::equal also fails when the lengths differ.
    return std::equal(A.begin(), A.end(), B.begin(), B.end(),
                      [](const TKeptChunk &a, const TKeptChunk &b) { return Same(a, b); });
}

// The ids of the INFO entries, in the order they appear in the body.
std::vector<std::string> Ids(const Bytes &ListBody)
{
    std::vector<std::string> ids;
    for (const auto &[id, text] : InfoEntries(ListBody))
        ids.push_back(id);
    return ids;
}

// WAV out: the chunks the writer appends. A WAV input's LIST and bext keep
// their bytes, the note is one entry more; other inputs' fields become LIST
// INFO entries, readable by TagLib.
TEST(Tags, AWavOutputKeepsTheInputsChunksAndAddsTheNote)
{
    // The input's ISFT is the entry that the note takes over.
    const Bytes info = InfoBody({{"INAM", "Side A"}, {"ISFT", "ld-decode"}, {"ICMT", "odd"}});
    // A LIST of another form type, which must pass through untouched.
    const Bytes adtl = Cat({AsBytes("adtl"), AsBytes("labl"), {6, 0, 0, 0}, {1, 0, 0, 0, 'x', 0}});
    const Bytes bext = Bytes(602, 0x42);
    const std::vector<TKeptChunk> chunks = {
            {MakeChunkId("LIST"), adtl}, {MakeChunkId("bext"), bext}, {MakeChunkId("LIST"), info}};
    TInputTags tags;
    tags.Container = "WAV";
    tags.Fields = {{"TITLE", "Side A"}, {"COMMENT", "odd"}};
    tags.HasBext = true;

    // Without provenance the plan is the input's chunks exactly, with no notes.
    const TTagPlan none = PlanTags(TTagTarget::Wav, tags, chunks, std::nullopt);
    EXPECT_TRUE(Same(none.WavChunks, chunks)) << "without a note every byte as it was";
    EXPECT_TRUE(none.Notes.empty());

    // The chunks keep their order; only the INFO LIST is rebuilt with the note.
    const TTagPlan plan = PlanTags(TTagTarget::Wav, tags, chunks, Ours);
    ASSERT_EQ(plan.WavChunks.size(), 3u);
    EXPECT_TRUE(Same(plan.WavChunks[0], chunks[0]));
    EXPECT_TRUE(Same(plan.WavChunks[1], chunks[1]));
    // The input's entries byte for byte, its ISFT given way to ours.
    const Bytes &body = plan.WavChunks[2].Body;
    // Slice(…, 4) drops each InfoBody's own INFO head, leaving just the INAM and ICMT entries. The
    // input's entries must lead the new body unchanged, with ISFT after them.
    const Bytes kept = Cat({AsBytes("INFO"), Slice(InfoBody({{"INAM", "Side A"}}), 4),
                            Slice(InfoBody({{"ICMT", "odd"}}), 4)});
    EXPECT_TRUE(Slice(body, 0, kept.size()) == kept);
    EXPECT_EQ(Ids(body), (std::vector<std::string> {"INAM", "ICMT", "ISFT"}));

    // No LIST INFO in the input: one is made for the note.
    const TTagPlan bare = PlanTags(TTagTarget::Wav, {}, {{MakeChunkId("bext"), bext}}, Ours);
    ASSERT_EQ(bare.WavChunks.size(), 2u);
    EXPECT_EQ(Ids(bare.WavChunks[1].Body), (std::vector<std::string> {"ISFT"}));

    // A FLAC's tags into a WAV file, read back by TagLib and by our reader.
    TInputTags flac;
    flac.Container = "FLAC";
    flac.Fields = {{"TITLE", "Seite A"}, {"ARTIST", "Die Band"}, {"REPLAYGAIN_TRACK_GAIN", "-3"}};
    flac.Pictures = {{3, "image/png", "", Bytes(10, 1)}};
    // REPLAYGAIN_TRACK_GAIN and the picture have no WAV form, so each gets a note; TITLE and
    // ARTIST become INFO entries.
    const TTagPlan fromFlac = PlanTags(TTagTarget::Wav, flac, {}, Ours);
    ASSERT_EQ(fromFlac.Notes.size(), 2u);
    EXPECT_EQ(TagNoteText(fromFlac.Notes[0]),
              "tags REPLAYGAIN_TRACK_GAIN: not kept in a WAV output");
    EXPECT_EQ(TagNoteText(fromFlac.Notes[1]), "pictures: not kept in a WAV output");
    TTempDir dir;
    std::vector<TChunk> after;
    // The 4-byte ids are turned into strings so BuildWav can append the planned chunks after the
    // data.
    for (const TKeptChunk &c : fromFlac.WavChunks)
        after.push_back({std::string(c.Id.begin(), c.Id.end()), c.Body});
    ASSERT_TRUE(WriteFile(dir / "out.wav", BuildWav({.Data = Bytes(400, 3), .AfterData = after})));
    // The stream is opened read-only, and the file is opened without reading audio properties.
    TagLib::FileStream stream((dir / "out.wav").c_str(), true);
    TagLib::RIFF::WAV::File wav(&stream, false);
    ASSERT_TRUE(wav.isValid());
    ASSERT_TRUE(wav.hasInfoTag());
    EXPECT_EQ(wav.InfoTag()->title(), "Seite A");
    EXPECT_EQ(wav.InfoTag()->artist(), "Die Band");
    EXPECT_EQ(ReadProvenance(dir / "out.wav"), Ours);
    const TInputTags back = ReadInputTags(dir / "out.wav");
    // Exactly TITLE and ARTIST in this order: no note and no replay gain field.
    EXPECT_EQ(back.Fields, (TFields {{"TITLE", "Seite A"}, {"ARTIST", "Die Band"}}));
}

// For RF64, W64 and raw targets, both the fields and the note are refused with one note each, and
// no chunks are planned.
TEST(Tags, ContainersWithoutTagsSaySo)
{
    TInputTags tags;
    tags.Fields = {{"TITLE", "Side A"}};
    struct TCase
    {
        TTagTarget Target;
        std::vector<std::string> Notes;
    } cases[] = {
            {TTagTarget::Rf64,
             {"tags: not kept in an RF64 output (it holds none)",
              "decoding note: not kept in an RF64 output (it holds no tags)"}},
            {TTagTarget::W64,
             {"tags: not kept in a W64 output (it holds none)",
              "decoding note: not kept in a W64 output (it holds no tags)"}},
            {TTagTarget::Raw,
             {"tags: not kept in a raw output (it holds none)",
              "decoding note: not kept in a raw output (it holds no tags)"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(TagTargetName(c.Target));
        const TTagPlan plan = PlanTags(c.Target, tags, {}, Ours);
        std::vector<std::string> notes;
        for (const TTagNote &note : plan.Notes)
            notes.push_back(TagNoteText(note));
        EXPECT_EQ(notes, c.Notes);
        EXPECT_TRUE(plan.WavChunks.empty());
        // With nothing to write, ApplyTags never touches the path, so a missing one yields an
        // empty result.
        EXPECT_TRUE(ApplyTags("/nonexistent/x", plan).empty()) << "nothing to write";
    }
}

// Each provenance must survive text and back, including FilterOnly mode and one with extra text
// about where CX was on.
TEST(Tags, TheNoteReadsBackAndNothingElseReadsAsOne)
{
    for (const TProvenance &p : {Ours, TProvenance {"cxdecode", "2.0.1", TCXMode::CX20, 0.0},
                                 TProvenance {"cxencode", "1.0", TCXMode::FilterOnly, -20.0},
                                 TProvenance {"cxdecode", "1.0", TCXMode::CX15, -10.0,
                                              "CX on 0:00:00.000–0:01:00.000, off "
                                              "0:01:00.000–0:03:00.000"}}) {
        SCOPED_TRACE(ProvenanceText(p));
        EXPECT_EQ(ParseProvenance(ProvenanceText(p)), p);
    }
    // The level is written with one decimal: -0.04 rounds to "0.0", not "-0.0".
    EXPECT_EQ(ProvenanceText({"cxdecode", "1.0", TCXMode::CX20, -0.04}),
              "cxdecode 1.0, mode cx20, level 0.0 dB");
    // Other software, empty text, an unknown mode, a level without a decimal and trailing text
    // must all fail to parse.
    for (const char *other : {"ld-decode", "", "cxdecode 1.0, mode cx99, level -1.0 dB",
                              "cxdecode 1.0, mode cx20, level -1 dB", "Lavf58.76.100",
                              "cxdecode 1.0, mode cx20, level -1.0 dB, more"})
        EXPECT_FALSE(ParseProvenance(other)) << other;
    TTempDir dir;
    // Neither a WAV without the note nor a text file holding note text yields provenance, and a
    // missing file yields nothing.
    ASSERT_TRUE(WriteFile(dir / "plain.wav", BuildWav({.Data = Bytes(40, 1)})));
    ASSERT_TRUE(WriteFile(dir / "text.txt", AsBytes("cxdecode 1.0, mode cx20, level -1.0 dB")));
    EXPECT_FALSE(ReadProvenance(dir / "plain.wav"));
    EXPECT_FALSE(ReadProvenance(dir / "text.txt"));
    EXPECT_FALSE(ReadProvenance(dir / "missing.flac"));
}

} // namespace
