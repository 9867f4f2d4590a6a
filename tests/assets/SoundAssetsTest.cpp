// Every sound and music file decodes with the game's mixer and has a sensible
// length; the count-downs say one number per second; the loops join without a
// jump; the music, at the volumes the game sets, stays under the voices.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/assets/AssetFiles.h"

namespace {

constexpr int kRate = 44100;

// A sound decoded to mono samples in -1..1 at kRate.
struct Decoded {
    std::vector<double> samples;
    // Holds because the samples are mono: 88200 of them are 2 seconds.
    double Seconds() const { return static_cast<double>(samples.size()) / kRate; }
};

// The mixer is opened once per test suite, not once per test. EverySound inherits these functions
// and is a suite of its own, so it opens and closes the mixer again for itself.
class SoundAssets : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Must come before SDL_Init, which picks the driver. The last argument 0 keeps a driver
        // already set in the environment; otherwise the dummy one lets the tests run without a
        // sound card.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        Mix_Init(MIX_INIT_OGG);
        ASSERT_EQ(Mix_OpenAudio(kRate, AUDIO_S16SYS, 1, 1024), 0) << Mix_GetError();
        int frequency = 0;
        int channels = 0;
        Uint16 format = 0;
        // SDL_mixer converts loaded sounds to the format of the opened device. Decode and all
        // times in seconds rely on that being 16-bit mono at kRate, so the format actually
        // obtained is checked.
        ASSERT_NE(Mix_QuerySpec(&frequency, &format, &channels), 0);
        ASSERT_EQ(frequency, kRate);
        ASSERT_EQ(format, AUDIO_S16SYS);
        ASSERT_EQ(channels, 1);
    }

    static void TearDownTestSuite() {
        Mix_CloseAudio();
        Mix_Quit();
        SDL_Quit();
    }

    // Decodes through SDL_mixer, as the game loads its sounds; empty on failure.
    static Decoded Decode(const std::string& name) {
        Decoded decoded;
        Mix_Chunk* chunk = Mix_LoadWAV(assettest::AssetPath(name).string().c_str());
        if (chunk == nullptr) return decoded;
        const auto* pcm = reinterpret_cast<const Sint16*>(chunk->abuf);
        decoded.samples.reserve(chunk->alen / 2);
        // alen counts bytes, two per sample. Dividing by 32768 turns -32768 into -1.0 and 16384
        // into 0.5.
        for (Uint32 i = 0; i < chunk->alen / 2; ++i) decoded.samples.push_back(pcm[i] / 32768.0);
        Mix_FreeChunk(chunk);
        return decoded;
    }
};

// Root mean square, the average loudness, of the samples between two times. The end is cut to the
// length of the sound, and a window that starts at or past the end gives 0 instead of dividing by
// zero.
double Rms(const std::vector<double>& samples, double fromSecond, double toSecond) {
    const auto begin = static_cast<std::size_t>(fromSecond * kRate);
    const auto end = std::min(samples.size(), static_cast<std::size_t>(toSecond * kRate));
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) sum += samples[i] * samples[i];
    return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

double Peak(const std::vector<double>& samples) {
    double peak = 0.0;
    for (double s : samples) peak = std::max(peak, std::abs(s));
    return peak;
}

struct SoundSpec {
    std::string name;
    double minSeconds;
    double maxSeconds;
};

const std::vector<SoundSpec>& AllSounds() {
    static const std::vector<SoundSpec> sounds = {
        {"スタート！.wav", 0.4, 2.5},
        {"カウントダウン_残り1分.wav", 0.8, 3.0},
        // Started once at 10 (and 5) seconds left and not rewound: five
        // numbers, finished before the next file starts.
        {"10_9_8_7_6.wav", 4.5, 5.0},
        {"5_4_3_2_1.wav", 4.5, 5.0},
        {"ももクリック1_fc.wav", 0.05, 0.5},
        {"ドラッグ.wav", 0.1, 1.5},
        {"ドロップ.wav", 0.1, 1.5},
        {"Title.ogg", 20.0, 40.0},
        {"result.ogg", 20.0, 40.0},
        {"雨の降る桃畑.ogg", 20.0, 40.0},
        {"Peaceful_Peach_farm.ogg", 20.0, 40.0},
        {"桃.ogg", 20.0, 40.0},
    };
    return sounds;
}

// GoogleTest finds this overload by the argument's type and prints the file name in place of the
// raw bytes of the struct.
void PrintTo(const SoundSpec& spec, std::ostream* out) { *out << spec.name; }

class EverySound : public SoundAssets, public testing::WithParamInterface<SoundSpec> {};

TEST_P(EverySound, ExistsDecodesAndHasASensibleLength) {
    const SoundSpec& spec = GetParam();
    ASSERT_TRUE(std::filesystem::is_regular_file(assettest::AssetPath(spec.name))) << spec.name;
    const Decoded sound = Decode(spec.name);
    ASSERT_FALSE(sound.samples.empty()) << spec.name << " does not decode: " << Mix_GetError();
    EXPECT_GE(sound.Seconds(), spec.minSeconds) << spec.name;
    EXPECT_LE(sound.Seconds(), spec.maxSeconds) << spec.name;
    EXPECT_GT(Peak(sound.samples), 0.1) << spec.name << " is nearly silent";
    EXPECT_LT(Peak(sound.samples), 1.0) << spec.name << " clips";
}

INSTANTIATE_TEST_SUITE_P(AllSounds, EverySound, testing::ValuesIn(AllSounds()),
                         [](const testing::TestParamInfo<SoundSpec>& param) {
                             // Test names may hold only ASCII letters, digits and underscores,
                             // which rules out these file names; the index into AllSounds is used
                             // instead.
                             return "sound" + std::to_string(param.index);
                         });

TEST_F(SoundAssets, CountDownsSayOneNumberAtTheStartOfEachSecond) {
    for (const char* name : {"10_9_8_7_6.wav", "5_4_3_2_1.wav"}) {
        const Decoded sound = Decode(name);
        // Guarantees that the fifth word's window, 4.0 to 4.4 s, lies inside the file.
        ASSERT_GE(sound.Seconds(), 4.5) << name;
        for (int second = 0; second < 5; ++second) {
            EXPECT_GT(Rms(sound.samples, second, second + 0.4), 0.05) << name << ": no word at " << second << " s";
            // In the last round the window is 4.88 to 4.98 s. A file of 4.5 s has ended by then,
            // so Rms returns 0 and the check passes.
            EXPECT_LT(Rms(sound.samples, second + 0.88, second + 0.98), 0.01)
                << name << ": the word of second " << second << " runs into the next";
        }
    }
}

struct MusicLevel {
    std::string name;
    int volume;  // what the game passes to ChangeVolumeSoundMem
};

// The music plays looped; its end must run straight into its start.
TEST_F(SoundAssets, MusicLoopsJoinWithoutAJump) {
    for (const char* name : {"Title.ogg", "result.ogg", "雨の降る桃畑.ogg", "Peaceful_Peach_farm.ogg", "桃.ogg"}) {
        const Decoded music = Decode(name);
        // The average below divides by size - 1, and front and back need samples to exist.
        ASSERT_GT(music.samples.size(), 2u) << name;
        double step = 0.0;
        for (std::size_t i = 1; i < music.samples.size(); ++i) step += std::abs(music.samples[i] - music.samples[i - 1]);
        // Now the mean change from one sample to the next, the yardstick for what counts as a jump
        // in this track.
        step /= static_cast<double>(music.samples.size() - 1);
        const double seam = std::abs(music.samples.front() - music.samples.back());
        // The step from the last sample back to the first may be ten times the usual one. The
        // added 0.01 keeps very smooth tracks from failing on a tiny seam: a mean step of 0.002
        // allows 0.03.
        EXPECT_LT(seam, 10.0 * step + 0.01) << name << ": the loop point jumps";
        const double head = Rms(music.samples, 0.0, 0.5);
        const double tail = Rms(music.samples, music.Seconds() - 0.5, music.Seconds());
        // Together with the next check this keeps the first and last half second within a factor
        // of 6 of each other, in both directions.
        EXPECT_GT(tail, head / 6.0) << name << " fades out before its loop point";
        EXPECT_GT(head, tail / 6.0) << name << " fades in after its loop point";
    }
}

TEST_F(SoundAssets, MusicAtItsGameVolumeSitsUnderTheVoices) {
    constexpr int kVoiceVolume = 110;
    double voice = 0.0;
    for (const char* name : {"10_9_8_7_6.wav", "5_4_3_2_1.wav"}) {
        const Decoded sound = Decode(name);
        // Two files of five words make ten windows, so dividing each by 10 yields their mean. Only
        // the first 0.4 s of each second counts, or the pauses would pull the voice level down.
        for (int second = 0; second < 5; ++second) voice += Rms(sound.samples, second, second + 0.4) / 10.0;
    }
    // Volumes run up to 255, so 110 scales the voices by about 0.43; the tracks are scaled the
    // same way before the comparison.
    const double voiceLevel = voice * kVoiceVolume / 255.0;
    const std::vector<MusicLevel> tracks = {
        {"Title.ogg", 150}, {"result.ogg", 160}, {"雨の降る桃畑.ogg", 150}, {"Peaceful_Peach_farm.ogg", 130}, {"桃.ogg", 60}};
    for (const MusicLevel& track : tracks) {
        const Decoded music = Decode(track.name);
        const double level = Rms(music.samples, 0.0, music.Seconds()) * track.volume / 255.0;
        // In decibels relative to the voices, -3 is a ratio of about 0.71 and -20 is 0.1, so each
        // track must lie between the two. A silent track gives minus infinity, which passes here
        // but fails the next line.
        EXPECT_LT(20.0 * std::log10(level / voiceLevel), -3.0) << track.name << " drowns the voices";
        EXPECT_GT(20.0 * std::log10(level / voiceLevel), -20.0) << track.name << " is too quiet to hear";
    }
}

}  // namespace
