// Info.dat in its 2.x and 4.x forms, broken and hostile ones, and the map hash checked against
// sha1sum over the concatenated files.
#include "archive/map_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <tuple>

#include "archive/map_hash.h"
#include "work_dir.h"

namespace vxp {
namespace {

using Form = MapInfo::Form;

const char* V2 = R"({
  "_version": "2.1.0", "_songName": "Magic", "_songSubName": "ft. Someone",
  "_songAuthorName": "Artist", "_levelAuthorName": "Mapper", "_beatsPerMinute": 208,
  "_songFilename": "song.ogg", "_coverImageFilename": "cover.png",
  "_difficultyBeatmapSets": [
    {"_beatmapCharacteristicName": "Standard", "_difficultyBeatmaps": [
      {"_difficulty": "Easy", "_beatmapFilename": "Easy.dat"},
      {"_difficulty": "ExpertPlus", "_beatmapFilename": "ExpertPlus.dat"}]},
    {"_beatmapCharacteristicName": "OneSaber", "_difficultyBeatmaps": [
      {"_difficulty": "Expert", "_beatmapFilename": "OneSaberExpert.dat"}]}]
})";

const char* V4 = R"({
  "version": "4.0.0",
  "song": {"title": "Magic", "subTitle": "ft. Someone", "author": "Artist"},
  "audio": {"songFilename": "song.ogg", "songDuration": 202, "audioDataFilename": "BPMInfo.dat",
            "bpm": 208.5, "lufs": 0},
  "songPreviewFilename": "song.ogg", "coverImageFilename": "cover.jpg",
  "difficultyBeatmaps": [
    {"characteristic": "Standard", "difficulty": "Easy",
     "beatmapAuthors": {"mappers": ["Freeek"], "lighters": ["L"]},
     "beatmapDataFilename": "Easy.beatmap.dat", "lightshowDataFilename": "Lightshow.dat"},
    {"characteristic": "Standard", "difficulty": "Hard",
     "beatmapAuthors": {"mappers": ["Freeek", "Other"], "lighters": []},
     "beatmapDataFilename": "Hard.beatmap.dat", "lightshowDataFilename": "Lightshow.dat"}]
})";

struct Expect {
  Form form = Form::unknown;
  std::string title = {}, subtitle = {}, artist = {}, mapper = {};
  std::optional<double> bpm = {};
  std::vector<Difficulty> difficulties = {};
  std::string song = {}, cover = {};
  std::vector<std::string> hashed = {}, unsafe = {};
  std::string audio_data = {};
};

TEST(ParseInfo, Table) {
  const std::string huge(5000, 'x');
  // 255 ASCII bytes and then a three-byte character: cut before the character.
  const std::string utf8 = std::string(255, 'a') + "\xe2\x82\xac" + "tail";
  struct Case {
    const char* why;
    std::string text;
    Expect want;
  };
  const std::vector<Case> cases = {
      {"2.x",
       V2,
       {Form::v2,
        "Magic",
        "ft. Someone",
        "Artist",
        "Mapper",
        208,
        {{"Standard", "Easy"}, {"Standard", "ExpertPlus"}, {"OneSaber", "Expert"}},
        "song.ogg",
        "cover.png",
        {"Easy.dat", "ExpertPlus.dat", "OneSaberExpert.dat"},
        {}}},
      {"4.x",
       V4,
       {Form::v4,
        "Magic",
        "ft. Someone",
        "Artist",
        "Freeek, Other",
        208.5,
        {{"Standard", "Easy"}, {"Standard", "Hard"}},
        "song.ogg",
        "cover.jpg",
        {"Easy.beatmap.dat", "Lightshow.dat", "Hard.beatmap.dat", "Lightshow.dat"},
        {},
        "BPMInfo.dat"}},
      {"2.x without a version, as old maps have", R"({"_songName":"Old"})", {Form::v2, "Old"}},
      {"2.x with every field of the wrong type",
       R"({"_version":"2.0.0","_songName":7,"_songAuthorName":["a"],"_beatsPerMinute":"fast",
           "_coverImageFilename":3,"_difficultyBeatmapSets":{"a":1}})",
       {Form::v2}},
      {"2.x sets and levels of the wrong type",
       R"({"_version":"2.0.0","_difficultyBeatmapSets":[1,"x",{"_difficultyBeatmaps":"no"},
           {"_difficultyBeatmaps":[5,{"_difficulty":1,"_beatmapFilename":[]}]}]})",
       {Form::v2, "", "", "", "", std::nullopt, {{"", ""}}}},
      {"4.x with song and audio missing",
       R"({"version":"4.0.1","difficultyBeatmaps":[{"beatmapAuthors":{"mappers":[1,"M",""]}}]})",
       {Form::v4, "", "", "", "M", std::nullopt, {{"", ""}}}},
      {"4.x with objects of the wrong type",
       R"({"version":"4.0.0","song":"x","audio":[],"difficultyBeatmaps":{"a":1}})",
       {Form::v4}},
      {"a cover outside the map is no cover",
       R"({"_version":"2.0.0","_coverImageFilename":"../../../etc/passwd"})",
       {Form::v2}},
      {"an absolute cover is no cover",
       R"({"version":"4.0.0","coverImageFilename":"/x.png"})",
       {Form::v4}},
      {"a song or difficulty outside the map makes it unsafe",
       R"({"_version":"2.0.0","_songFilename":"/abs.ogg","_difficultyBeatmapSets":[
           {"_difficultyBeatmaps":[{"_difficulty":"Easy","_beatmapFilename":"a/../../E.dat"}]}]})",
       {Form::v2,
        "",
        "",
        "",
        "",
        std::nullopt,
        {{"", "Easy"}},
        "",
        "",
        {},
        {"/abs.ogg", "a/../../E.dat"}}},
      {"an audio data file outside the map is none",
       R"({"version":"4.0.0","audio":{"audioDataFilename":"../AudioData.dat"}})",
       {Form::v4}},
      {"a backslash climbing out",
       R"({"version":"4.0.0","audio":{"songFilename":"..\\s.ogg"}})",
       {Form::v4, "", "", "", "", std::nullopt, {}, "", "", {}, {"..\\s.ogg"}}},
      {"huge strings are cut",
       R"({"_songName":")" + huge + R"("})",
       {Form::v2, std::string(MAX_INFO_TEXT, 'x')}},
      {"cut at a character boundary",
       R"({"_songName":")" + utf8 + R"("})",
       {Form::v2, std::string(255, 'a')}},
      {"a version not known", R"({"version":"5.0.0","song":{"title":"T"}})", {Form::unknown}},
      {"an empty object", "{}", {Form::unknown}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const MapInfo got = parse_info(c.text);
    EXPECT_EQ(got.form, c.want.form);
    EXPECT_EQ(got.title, c.want.title);
    EXPECT_EQ(got.subtitle, c.want.subtitle);
    EXPECT_EQ(got.artist, c.want.artist);
    EXPECT_EQ(got.mapper, c.want.mapper);
    EXPECT_EQ(got.bpm, c.want.bpm);
    EXPECT_EQ(got.difficulties, c.want.difficulties);
    EXPECT_EQ(got.song_file, c.want.song);
    EXPECT_EQ(got.cover_file, c.want.cover);
    EXPECT_EQ(got.hashed_files, c.want.hashed);
    EXPECT_EQ(got.unsafe_names, c.want.unsafe);
    EXPECT_EQ(got.audio_data_file, c.want.audio_data);
  }
}

TEST(AudioDataBpm, Table) {
  // A 4.x audio data file with one BPM region, and the 2.x BPMInfo.dat.
  const auto v4 = [](const std::string& rate, const std::string& regions) {
    return R"({"version":"4.0.0","songChecksum":"","songSampleCount":2646000,"songFrequency":)" +
           rate + R"(,"bpmData":)" + regions + R"(,"lufsData":[]})";
  };
  const auto region = [](const std::string& si, const std::string& ei, const std::string& sb,
                         const std::string& eb) {
    return R"({"si":)" + si + R"(,"ei":)" + ei + R"(,"sb":)" + sb + R"(,"eb":)" + eb + "}";
  };
  const std::string minute = "[" + region("0", "2646000", "0", "120") + "]";
  const std::vector<std::tuple<const char*, std::string, std::optional<double>>> cases = {
      {"120 beats in a minute at 44.1 kHz", v4("44100", minute), 120},
      {"2.x BPMInfo.dat: 34.75 beats in ten seconds at 48 kHz",
       R"({"_version":"2.0.0","_songSampleCount":480000,"_songFrequency":48000,"_regions":[
           {"_startSampleIndex":0,"_endSampleIndex":480000,"_startBeat":0,"_endBeat":34.75}]})",
       208.5},
      {"a region that starts later: a beat in half a second",
       v4("44100", "[" + region("44100", "66150", "8", "9") + "]"), 120},
      {"the first region counts",
       v4("44100",
          "[" + region("0", "1323000", "0", "75") + "," + region("0", "10", "0", "1") + "]"),
       150},
      {"the sample file of the format's description, to a thousandth",
       v4("44100", "[" + region("0", "1149214", "0", "26") + "]"), 59.864},
      {"no regions", v4("44100", "[]"), std::nullopt},
      {"no regions at all", R"({"version":"4.0.0","songFrequency":44100})", std::nullopt},
      {"no rate", R"({"version":"4.0.0","bpmData":)" + minute + "}", std::nullopt},
      {"a rate of zero", v4("0", minute), std::nullopt},
      {"a span of no samples", v4("44100", "[" + region("5", "5", "0", "8") + "]"), std::nullopt},
      {"a span backwards", v4("44100", "[" + region("9", "5", "0", "8") + "]"), std::nullopt},
      {"no beats", v4("44100", "[" + region("0", "44100", "3", "3") + "]"), std::nullopt},
      {"beats backwards", v4("44100", "[" + region("0", "44100", "3", "1") + "]"), std::nullopt},
      {"a rate as text", v4(R"("44100")", minute), std::nullopt},
      {"a start of the wrong type", v4("44100", "[" + region("true", "9", "0", "8") + "]"),
       std::nullopt},
      {"an end beat that is null", v4("44100", "[" + region("0", "9", "0", "null") + "]"),
       std::nullopt},
      {"a region that is no object", v4("44100", "[7]"), std::nullopt},
      {"regions that are no list", v4("44100", region("0", "9", "0", "8")), std::nullopt},
      {"beats beyond any tempo", v4("44100", "[" + region("0", "1", "0", "1e308") + "]"),
       std::nullopt},
      {"a span so long the tempo is nothing",
       v4("44100", "[" + region("0", "18446744073709551615", "0", "1") + "]"), std::nullopt},
      {"numbers past what a double holds", v4("1e999", "[" + region("0", "9", "0", "1e999") + "]"),
       std::nullopt},
      {"no JSON", "{\"bpmData\":", std::nullopt},
      {"no object", "[1,2]", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& [why, text, want] : cases) {
    SCOPED_TRACE(why);
    EXPECT_EQ(audio_data_bpm(text), want);
  }
}

TEST(ParseInfo, NotAJsonObjectIsRefused) {
  for (const char* text :
       {"", "info", "{\"_songName\": ", "[1,2]", "\"text\"", "{\"a\":\"\xff\"}"}) {
    EXPECT_THROW(parse_info(text), InfoError) << text;
  }
}

TEST(ParseInfo, RequiredFilesAreTheSongAndEachDataFileOnce) {
  EXPECT_EQ(required_files(parse_info(V4)),
            (std::vector<std::string>{"song.ogg", "Easy.beatmap.dat", "Lightshow.dat",
                                      "Hard.beatmap.dat"}));
}

TEST(MapMember, Table) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"cover.png", true},
      {"sub/cover.png", true},
      {"", false},
      {"..", false},
      {"../x", false},
      {"a/../x", false},
      {"./x", false},
      {"/x", false},
      {"a//b", false},
      {"a\\b", false},
      {"a\nb", false},
      {std::string(256, 'a'), false},
      {std::string(255, 'a'), true},
      {"…ü.png", true},
      {"a/", false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(map_member(name).has_value(), ok) << name;
}

class MapHash : public fixture::WorkDir {
 protected:
  void write(const std::string& name, const std::string& content) {
    std::ofstream(root / name, std::ios::binary) << content;
  }
  // SHA-1 by another route: sha1sum over cat of the files, in the shell.
  std::string sha1sum_of(const std::string& files) {
    const std::string cmd = "cd '" + root.string() + "' && cat " + files + " | sha1sum";
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[64] = {};
    const size_t n = std::fread(buf, 1, 40, p);
    ::pclose(p);
    std::string hex(buf, n);
    for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
  }
};

TEST_F(MapHash, TwoXIsInfoThenEachDifficultyInOrder) {
  write("Info.dat", V2);
  write("Easy.dat", "easy notes");
  write("ExpertPlus.dat", std::string(200000, 'e'));
  write("OneSaberExpert.dat", "one saber\r\n");
  write("song.ogg", "not hashed");
  const std::string want = sha1sum_of("Info.dat Easy.dat ExpertPlus.dat OneSaberExpert.dat");
  EXPECT_EQ(map_hash(root, root / "Info.dat", parse_info(V2)), want);
  EXPECT_EQ(want.size(), 40u);
}

TEST_F(MapHash, FourXIsInfoThenEachBeatmapAndLightshow) {
  write("Info.dat", V4);
  write("Easy.beatmap.dat", "easy");
  write("Hard.beatmap.dat", "hard");
  write("lightshow.dat", "lights");  // found whatever its letter case
  EXPECT_EQ(map_hash(root, root / "Info.dat", parse_info(V4)),
            sha1sum_of("Info.dat Easy.beatmap.dat lightshow.dat Hard.beatmap.dat lightshow.dat"));
}

TEST_F(MapHash, MissingFilesAreLeftOut) {
  write("Info.dat", V2);
  write("ExpertPlus.dat", "only this one");
  EXPECT_EQ(map_hash(root, root / "Info.dat", parse_info(V2)),
            sha1sum_of("Info.dat ExpertPlus.dat"));
}

}  // namespace
}  // namespace vxp
