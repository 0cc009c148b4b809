/*
 * Runs the program's sound from start to shutdown: Enter opens the device and its streams, Update
 * drives them each frame, Exit releases them. Effects, pit sounds and one-shots go straight to the
 * device or its streams, and most of that work quietly does nothing when there is no device. Music
 * has its own path: PlayMusicFile and the fade calls only set state, and UpdateMusic applies the
 * fade and opens the next song when one ends. The music state is shared under musicLock_, which is
 * recursive because these methods call one another. Ambient emitters are built in Init from the
 * track scene and freed in Post.
 */
#include "audio/sound.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "audio/ambient.h"
#include "audio/commentary.h"
#include "audio/device.h"
#include "audio/stream.h"
#include "common/file_finder.h"
#include "common/random.h"
#include "common/trace.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "platform/fs.h"
#include "presentation/camera_manager.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"

Sound gSound;

namespace {
constexpr int32_t kReplayPlayback = 2;
constexpr int32_t kReplayStop = 5;

// The position in this table is the index PlayOneShot takes, so reordering entries changes what
// callers hear.
const char* const kOneShots[] = {
    "options\\welcome.wav",     "options\\playerJoined.wav",  "options\\playerLeft.wav",
    "options\\playerKicked.wav", "options\\chatMessageIn.wav", "ambient\\thunder_1.wav",
    "ambient\\thunder_2.wav",   "ambient\\thunder_3.wav",     "ambient\\jets.wav",
};
}  // namespace

// Streams are deleted before the device shuts down, since the device created them. The device
// itself is only shut down and forgotten, not deleted. Pointers are nulled, so calling this again,
// or before anything was opened, is harmless.
void Sound::ReleaseAudio() {
  {
    std::lock_guard<std::recursive_mutex> l(musicLock_);
    delete music_;
    music_ = nullptr;
  }
  delete pit_;
  pit_ = nullptr;
  delete ui_;
  ui_ = nullptr;
  delete oneShot_;
  oneShot_ = nullptr;
  if (device_) device_->Shutdown();
  device_ = nullptr;
}

void Sound::StartAudioDevice() {
  device_->SetQuality(2);
  // OSMan has no main window yet; the layer needs none.
  if (device_->Startup(nullptr) != 0) {
    // A failed start leaves device_ null, and the null checks elsewhere then turn playback into
    // no-ops; Enter still reports success.
    SW_TRACE(1, "Sound::Enter: the audio device did not start; running without sound");
    device_ = nullptr;
    return;
  }
  device_->SetMasterVolume(1.0f);
  device_->AllocSampleHandles(gPlayerFile.maximumEffects.value);
}

int32_t Sound::Enter() {
  SW_TRACE(2, "Entered Sound::Enter()");
  // Entering twice must not leak the earlier streams, so everything is released first, even when
  // sound is disabled.
  ReleaseAudio();
  if (!soundEnabled) return 0;
  device_ = GetAudioDevice();
  if (!device_) return 0;
  StartAudioDevice();
  BuildMusicPlaylist();
  if (device_) {
    if (!pit_) pit_ = device_->CreateStream();
    if (!ui_) ui_ = device_->CreateStream();
  }
  SetMusicVolume(gPlayerFile.musicVolume.value);
  gCommentary.Open();
  return 0;
}

void Sound::Setup() { SW_TRACE(2, "Entered Sound::Setup()"); }

void Sound::Init() {
  SW_TRACE(2, "Entered Sound::Init()");
  if (!soundEnabled) return;
  CreateAmbientEmitters();
}

// The emitters stay, as the track is the same; a zero timer makes the crowd level step on the next
// update.
void Sound::Restart() {
  SW_TRACE(2, "Entered Sound::Restart()");
  if (!soundEnabled) return;
  StopMusic();
  ambientTimer_ = 0.0f;
  gCommentary.StopSpeech();
}

void Sound::Post() {
  SW_TRACE(2, "Entered Sound::Post()");
  if (!soundEnabled) return;
  ClearAudioEffect();
  FreeAmbientEmitters();
  gCommentary.StopSpeech();
  StopAllAudio();
}

void Sound::Exit() {
  SW_TRACE(2, "Entered Sound::Exit()");
  if (!soundEnabled) return;
  gCommentary.Shutdown();
  StopMusic();
  ReleaseAudio();
}

void Sound::Update() {
  if (!soundEnabled) return;
  // A running replay updates sound even while the game is paused. Otherwise a pause, or a replay
  // whose control is at stop, skips cars, device and ambience.
  const bool playback = gReplayManager.mode == kReplayPlayback;
  const bool replayRunning = playback && gReplayManager.GetControl() != kReplayStop;
  const bool skip = !replayRunning && (gGame.paused || playback);
  if (!skip) {
    const int32_t n = gDynMan.ActiveCountBounded();
    for (int32_t i = 0; i < n; ++i) {
      VehicleSlot* car = gDynMan.activeList[i];
      if (!car) continue;
      car->dynamics.soundSet.Update();
      Step("VehicleSoundSet::Update", car->slotId);
    }
    if (device_) device_->Update();
    Step("AudioDevice::Update");
    VornEngine::SetGlobalVisGroups(0x20, true);
    UpdateAmbient();
    Step("Sound::UpdateAmbient");
  }
  // Outside the skip, so commentary is still serviced during a pause.
  gCommentary.ServiceStream();
  Step("Commentary::ServiceStream");
  if (!replayRunning && gOptions.IsFrontEndActive()) {
    Step("Sound::PlayPitSounds");
    PlayPitSounds();
  }
}

void Sound::PauseAllAudio() {
  if (device_) device_->PauseAll();
}
void Sound::PauseVoices() {
  if (device_) device_->PauseVoices();
}
void Sound::ResumeAllAudio() {
  if (device_) device_->ResumeAll();
}
void Sound::StopAllAudio() {
  if (device_) device_->StopAll();
}
void Sound::ServiceAudio(int32_t fast) {
  if (device_) device_->Service(fast == 1 ? 1 : 0);
}
void Sound::SetPlaybackRateScale(float factor) {
  if (device_) device_->SetPlaybackRateScale(factor);
}
void Sound::ClearAudioEffect() {
  if (device_) device_->SetAudioEffect(0, 0.0f, 0.0f);
}

// The stream is created on first use and then reused, so there is one stream for all one-shots.
void Sound::PlayOneShot(int32_t index, float volume) {
  if (!device_) return;
  if (!oneShot_) oneShot_ = device_->CreateStream();
  if (!oneShot_) return;
  // 8 is the last index of the nine entries in kOneShots; the two must change together.
  if (index < 0 || index > 8) return;
  SoundSource source;
  source.name = std::string(gConfig.soundDir.CStr()) + kOneShots[index];
  oneShot_->SetVolume(volume);
  oneShot_->Open(&source, 1, false);
}

void Sound::PlayUISound(const char* path, float volume) {
  if (!ui_ || !path) return;
  SoundSource source;
  source.name = path;
  ui_->SetVolume(volume);
  ui_->Open(&source, 1, false);
}

// Called from Update while the front end is active: it returns while the sound plays and reopens
// it once it has ended, which makes it loop.
void Sound::PlayPitSounds() {
  if (!pit_ || pit_->IsPlaying()) return;
  // Silent at volume 0: opening it would change nothing audible.
  if (!(gPlayerFile.musicVolume.value > 0.0f)) return;
  const char* dir = gConfig.soundDir.CStr() ? gConfig.soundDir.CStr() : "";
  // The source is rebuilt only when the sound directory changes, which saves joining the path on
  // each restart.
  if (pitSource_.name.empty() || pitDir_ != dir) {
    pitDir_ = dir;
    pitSource_.Clear();
    pitSource_.name = pitDir_ + "Pit\\pitSounds.mp3";
  }
  pit_->Open(&pitSource_, 1, false);
  pit_->SetVolume(gPlayerFile.musicVolume.value);
}

namespace {
const char* const kMusicPatterns[] = {"*.wav", "*.mp3", "*.djs"};
constexpr char kFrontSong[] = "Lantern Dust Road";
constexpr char kMusicBankFile[] = "musicHD.SDT";
constexpr int32_t kMusicBankId = 100;
constexpr int32_t kMusicBankOrder[4] = {0, 2, 3, 1};
// Must be above 0, because UpdateMusic returns early at volume 0 and the fade would never begin.
constexpr float kFadeInStart = 0.01f;

const char* MusicDir() { return gConfig.musicDir.CStr() ? gConfig.musicDir.CStr() : ""; }

// A ".djs" song is one slice of its file, played as MPEG; a plain file when its
// size cannot be read.
SoundSource MusicSource(const std::string& path) {
  SoundSource s;
  s.name = path;
  if (!FindNoCase(path.c_str(), ".djs")) return s;
  const int fd = plat::OpenForReading(path.c_str());
  if (fd < 0) return s;
  struct stat st;
  // The size must fit the 32-bit field that carries it; a larger or empty file falls back to the
  // plain name.
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size <= INT32_MAX) {
    s.first = 0;
    s.second = static_cast<int32_t>(st.st_size);
    s.partFile = 1;
  }
  plat::CloseDescriptor(fd);
  return s;
}
}  // namespace

// Lists the music files, shuffles them, and puts the front song, if found, at the head. With no
// files at all, the music bank is loaded instead, which is what UpdateMusic's last branch plays.
void Sound::BuildMusicPlaylist() {
  std::lock_guard<std::recursive_mutex> l(musicLock_);
  playlist.clear();
  FileFinder finder;  // its own: the shared one may be in use by a scan
  for (const char* pattern : kMusicPatterns) {
    finder.Search(pattern, false, MusicDir(), false);
    for (bool more = finder.First(); more; more = finder.Next()) {
      const FileFindData* f = finder.GetFindData();
      const char* path = finder.GetPath();
      if (path && f && !f->is_dir) playlist.emplace_back(path);
    }
  }
  std::string front;
  for (size_t i = 0; i < playlist.size(); ++i) {
    if (FindNoCase(playlist[i].c_str(), kFrontSong)) {
      front = playlist[i];
      playlist.erase(playlist.begin() + static_cast<std::ptrdiff_t>(i));
      // Leaving here matters: the erase has shifted the later entries, and only the first match is
      // moved to the front.
      break;
    }
  }
  std::vector<std::string> shuffled;
  shuffled.reserve(playlist.size());
  while (!playlist.empty()) {
    const int64_t count = static_cast<int64_t>(playlist.size());
    int64_t n = static_cast<int64_t>(std::nearbyint(SoundUniform() * static_cast<float>(count)));
    // Rounding can reach count: a draw of 0.9 with 4 songs gives 3.6, rounds to 4, and is held to
    // 3.
    n = std::clamp<int64_t>(n, 0, count - 1);
    shuffled.push_back(std::move(playlist[static_cast<size_t>(n)]));
    playlist.erase(playlist.begin() + n);
  }
  playlist.swap(shuffled);
  if (!front.empty()) playlist.insert(playlist.begin(), front);
  playlistCursor_ = 0;
  if (playlist.empty() && device_) {
    const char* location[2] = {MusicDir(), kMusicBankFile};
    device_->LoadBank(location, kMusicBankId);
  }
}

// With a path, that song starts now and UpdateMusic repeats it. With null, nothing is opened here:
// clearing currentMusicFile lets UpdateMusic choose from the playlist or bank once the stream is
// idle. Either way a fade in progress is cancelled.
int32_t Sound::PlayMusicFile(const char* path) {
  if (musicProbe_) musicProbe_("PlayMusicFile", 0.0f);
  std::lock_guard<std::recursive_mutex> l(musicLock_);
  if (!music_) {
    if (!device_) return 0;
    music_ = device_->CreateStream();
    if (!music_) return 0;
    music_->SetVolume(gPlayerFile.musicVolume.value);
  }
  if (path) {
    if (music_->IsPlaying()) music_->Stop();
    const SoundSource source = MusicSource(path);
    music_->Open(&source, 1, false);
    currentMusicFile = path;
  } else {
    currentMusicFile.clear();
  }
  musicOn = true;
  fadeMode = 0;
  music_->SetVolume(gPlayerFile.musicVolume.value);
  return 0;
}

void Sound::StopMusic() {
  if (musicProbe_) musicProbe_("StopMusic", 0.0f);
  std::lock_guard<std::recursive_mutex> l(musicLock_);
  if (music_) music_->Stop();
  // Without this, UpdateMusic would see an idle stream and open the next song.
  musicOn = false;
}

bool Sound::IsMusicPlaying() {
  std::lock_guard<std::recursive_mutex> l(musicLock_);
  return music_ && music_->IsPlaying();
}

// Returns a copy, so the caller needs no lock. It is empty while songs come from the playlist or
// bank.
std::string Sound::MusicFileName() {
  std::lock_guard<std::recursive_mutex> l(musicLock_);
  return currentMusicFile;
}

void Sound::PauseMusic() {
  std::lock_guard<std::recursive_mutex> l(musicLock_);
  if (music_ && music_->IsPlaying()) music_->Pause();
}

void Sound::ResumeMusic() {
  std::lock_guard<std::recursive_mutex> l(musicLock_);
  if (music_) music_->Resume();
}

// Expects regular calls. It moves the fade, services the stream, and opens the next song when the
// stream is idle. A time that is not positive is replaced by the current frame time.
void Sound::UpdateMusic(float seconds) {
  if (musicProbe_) musicProbe_("UpdateMusic", seconds);
  std::lock_guard<std::recursive_mutex> l(musicLock_);
  if (!musicOn || !music_ || !(music_->GetVolume() > 0.0f)) return;
  if (!(seconds > 0.0f)) seconds = static_cast<float>(gVidMan.frameTime);
  if (music_->IsPlaying()) {
    if (fadeMode != 0) {
      const float step = seconds * fadeRate;
      const float target = gPlayerFile.musicVolume.value;
      float volume = music_->GetVolume();
      if (fadeMode == 1) {
        volume += step;
        // With target 0.8 and a 2 second fade the rate is 0.4 per second. From 0.01, steps of 0.1
        // s add 0.04 each; the 19th gives 0.77, and the 20th would give 0.81 and is held to 0.8.
        if (volume >= target) {
          volume = target;
          fadeMode = 0;
        }
      } else if (volume - step <= 0.0f) {
        // musicOn stays true, but volume 0 makes later calls return at the top until something
        // raises the volume.
        volume = 0.0f;
        fadeMode = 0;
      } else {
        volume -= step;
      }
      music_->SetVolume(volume);
    }
    music_->Service();
  }
  // A fade that ended at 0 stopped the stream: no next song until music starts again.
  if (music_->IsPlaying() || !(music_->GetVolume() > 0.0f)) return;
  SoundSource next;
  // A song named by PlayMusicFile wins and repeats; then the playlist; the bank only when the
  // playlist is empty.
  if (!currentMusicFile.empty()) {
    next.name = currentMusicFile;
  } else if (!playlist.empty()) {
    // The cursor moves before it is used, so the first pick skips the move; otherwise the song at
    // the head would be passed over.
    if (firstPick_) {
      firstPick_ = false;
    } else {
      playlistCursor_ = playlistCursor_ + 1 < playlist.size() ? playlistCursor_ + 1 : 0;
    }
    if (playlistCursor_ >= playlist.size()) playlistCursor_ = 0;
    next = MusicSource(playlist[playlistCursor_]);
  } else {
    // For a bank, first is the entry and second the bank id, unlike a ".djs" source, where second
    // is a byte count. Entries run 0, 2, 3, 1 and repeat.
    next.first = kMusicBankOrder[bankCycle_];
    next.second = kMusicBankId;
    bankCycle_ = (bankCycle_ + 1) % 4;
  }
  music_->Open(&next, 1, false);
  music_->Service();
}

// Needs a music stream that PlayMusicFile has already created; without one it does nothing, even
// with a path.
void Sound::FadeInMusic(float seconds, const char* path) {
  if (musicProbe_) musicProbe_("FadeInMusic", seconds);
  std::lock_guard<std::recursive_mutex> l(musicLock_);
  if (!music_) return;
  // Must come before the volume and fade are set, because PlayMusicFile sets full volume and
  // clears fadeMode. Its second lock on musicLock_ relies on the mutex being recursive.
  if (path) PlayMusicFile(path);
  if (!musicOn) return;
  music_->SetVolume(kFadeInStart);
  const float target = gPlayerFile.musicVolume.value;
  if (target == 0.0f) return;
  fadeMode = 1;
  // The rate is volume per second; a time that is not positive gives a fade of about one second.
  fadeRate = seconds > 0.0f ? target / seconds : target;
}

void Sound::FadeOutMusic(float seconds) {
  if (musicProbe_) musicProbe_("FadeOutMusic", seconds);
  std::lock_guard<std::recursive_mutex> l(musicLock_);
  if (!musicOn || !music_) return;
  fadeMode = 2;
  // Starts from the current volume, so an unfinished fade-in also takes the full time: 0.6 over 3
  // seconds falls by 0.2 per second.
  fadeRate = seconds > 0.0f ? music_->GetVolume() / seconds : gPlayerFile.musicVolume.value;
}

// Does not cancel a fade, which carries on from the new volume.
int32_t Sound::SetMusicVolume(float volume) {
  std::lock_guard<std::recursive_mutex> l(musicLock_);
  if (!music_) return 0;
  music_->SetVolume(volume);
  return 0;
}

void Sound::ResetForTest() {
  ReleaseAudio();
  TheAudioDevice().ResetForTest();
  soundEnabled = true;
  musicOn = false;
  fadeMode = 0;
  fadeRate = 100.0f;
  currentMusicFile.clear();
  playlist.clear();
  bankCycle_ = 0;
  playlistCursor_ = 0;
  firstPick_ = true;
  ambientTimer_ = 0.0f;
  FreeAmbientEmitters();
  crowdLevel_ = 0.0f;
  pitDir_.clear();
  pitSource_.Clear();
  probe_ = nullptr;
  musicProbe_ = nullptr;
}

// Makes one emitter for each scene instance with a non-zero kind. emitters_ owns them, and new
// ones are appended, so FreeAmbientEmitters must run before a second call.
void Sound::CreateAmbientEmitters() {
  VornScene* scene = gVidMan.trackScene;
  if (!scene) return;
  const int n = scene->GetInstanceCount();
  for (int i = 0; i < n; ++i) {
    VornInstance* in = scene->GetInstance(i);
    if (!in) continue;
    int32_t kind = 0;
    in->GetSpecialValue(ambient::kSpecial2, &kind);
    if (kind == 0) continue;
    AmbientEmitter* e = CreateAmbientEmitter(kind);
    if (!e) continue;
    // An emitter that cannot attach never enters the list, so it is deleted here.
    if (e->Attach(in) != 0) {
      delete e;
      continue;
    }
    emitters_.push_back(e);
    // Set only once an emitter is attached, so UpdateAmbient does nothing on tracks without any.
    emitterListMade_ = true;
  }
  SW_TRACE(2, "Sound::CreateAmbientEmitters: %d emitters", static_cast<int>(emitters_.size()));
}

void Sound::UpdateAmbient() {
  if (!emitterListMade_) return;
  const float frame_s = static_cast<float>(gVidMan.frameStep);
  ambientTimer_ -= frame_s;
  if (ambientTimer_ < 0.0f) {
    crowdLevel_ = StepCrowdLevel(crowdLevel_, ambient::kCrowdStep);
    ambientTimer_ += ambient::kCrowdStep;
    // At most one crowd step is taken per frame; after a frame longer than the step, the remaining
    // debt is dropped rather than caught up.
    if (ambientTimer_ < 0.0f) ambientTimer_ = 0.0f;
  }
  // Must come before the ticks, or an effect set during a tick would be erased at once.
  ClearAudioEffect();
  const VornView* view = gCameraManager.GetMainView();
  for (AmbientEmitter* e : emitters_) e->Tick(frame_s, view);
}

void Sound::FreeAmbientEmitters() {
  for (AmbientEmitter* e : emitters_) delete e;
  emitters_.clear();
  emitterListMade_ = false;
}
