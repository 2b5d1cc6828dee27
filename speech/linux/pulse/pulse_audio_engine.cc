#include "speech/linux/pulse/pulse_audio_engine.h"

#include <pulse/pulseaudio.h>

#include <utility>
#include <vector>

#include "speech/linux/pulse/pulse_capture_source.h"
#include "speech/linux/pulse/pulse_connection.h"

namespace speech::linux_backend {
namespace {

// Fragments of 20 ms: the server's default would hold audio back for seconds,
// and the recognizer would lag by as much.
constexpr pa_usec_t fragmentDuration = 20 * PA_USEC_PER_MSEC;

// Waiting for the server to confirm that the source is released is short;
// past this a dead server counts as having released it.
constexpr std::chrono::milliseconds releaseLimit{1000};

bool streamSettled(pa_stream* stream) {
  pa_stream_state_t state = pa_stream_get_state(stream);
  return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}

class PulseAudioEngine final : public AudioEngine {
 public:
  explicit PulseAudioEngine(std::shared_ptr<PulseConnectionSpare> spare)
      : spare_(std::move(spare)) {}
  ~PulseAudioEngine() override { stop(); }
  PulseAudioEngine(const PulseAudioEngine&) = delete;
  PulseAudioEngine& operator=(const PulseAudioEngine&) = delete;

  AudioFormat inputFormat() override {
    if (connect()) return {};
    if (!sourceLooked_) source_ = findCaptureSource(*connection_);
    sourceLooked_ = true;
    return source_ ? source_->format : AudioFormat{};
  }

  void installTap(std::uint32_t bufferSize, AudioFormat format, TapBlock block) override {
    auto install = [&] {
      bufferFrames_ = bufferSize == 0 ? 1024 : bufferSize;
      tapFormat_ = format;
      tap_ = std::move(block);
    };
    if (!connection_) return install();
    PulseConnection::Lock lock(*connection_);
    install();
  }

  // Removing the tap ends capture as stopping does: nothing would take the
  // audio, and the source should not stay open for nobody.
  void removeTap() override {
    stop();
    if (!connection_) return void(tap_ = nullptr);
    PulseConnection::Lock lock(*connection_);
    tap_ = nullptr;
  }

  void prepare() override {}

  std::optional<PlatformError> start() override {
    if (auto error = connect()) return error;
    if (!sourceLooked_) inputFormat();
    if (!source_) return PlatformError{pa_strerror(PA_ERR_NOENTITY)};
    PulseConnection::Lock lock(*connection_);
    if (stream_ != nullptr) return std::nullopt;
    return openStream();
  }

  void stop() override {
    if (!connection_) return;
    PulseConnection::Lock lock(*connection_);
    closeStream();
  }

 private:
  std::optional<PlatformError> connect() {
    if (connection_) return std::nullopt;
    if (connectError_) return connectError_;
    if (spare_) connection_ = spare_->take();
    if (connection_) return std::nullopt;
    auto opened = PulseConnection::open();
    if (auto* error = std::get_if<PlatformError>(&opened)) return connectError_ = *error;
    connection_ = std::move(std::get<std::unique_ptr<PulseConnection>>(opened));
    return std::nullopt;
  }

  // With the loop's lock held.
  std::optional<PlatformError> openStream() {
    AudioFormat format = tapFormat_.channelCount > 0 ? tapFormat_ : source_->format;
    tapFormat_ = format;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(format.sampleRate),
                        static_cast<uint8_t>(format.channelCount)};
    if (pa_sample_spec_valid(&spec) == 0) return PlatformError{pa_strerror(PA_ERR_INVALID)};
    stream_ = pa_stream_new(connection_->context(), "Dictation", &spec, nullptr);
    if (stream_ == nullptr) return PlatformError{connection_->lastError()};
    pa_stream_set_state_callback(stream_, onStreamState, this);
    pa_stream_set_read_callback(stream_, onReadable, this);
    pa_stream_set_moved_callback(stream_, onMoved, this);
    pa_buffer_attr attributes{static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                              static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                              static_cast<uint32_t>(pa_usec_to_bytes(fragmentDuration, &spec))};
    pa_stream* stream = stream_;
    // The stream stays on the microphone it was opened on. When that source
    // goes away (a USB microphone unplugged), the server would otherwise move
    // the recording to its fallback, which is usually the speakers' monitor:
    // with DONT_MOVE it kills the stream instead, and capture breaks off.
    if (pa_stream_connect_record(
            stream, source_->name.c_str(), &attributes,
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0) {
      return failStream(connection_->lastError());
    }
    // A server that never links the stream (PipeWire without its session
    // manager, a frozen server) leaves it waiting: that is a timeout, and no
    // error number of the context says so.
    if (!connection_->waitFor([stream] { return streamSettled(stream); }, pulseReplyLimit)) {
      return failStream(pa_strerror(PA_ERR_TIMEOUT));
    }
    if (pa_stream_get_state(stream) != PA_STREAM_READY) {
      return failStream(connection_->lastError());
    }
    capturing_ = true;
    return std::nullopt;
  }

  // With the loop's lock held.
  PlatformError failStream(std::string description) {
    releaseStream();
    return PlatformError{std::move(description)};
  }

  // With the loop's lock held. Waits until the server has let go of the
  // source, so that nothing records once stop returns.
  void closeStream() {
    if (stream_ == nullptr) return;
    capturing_ = false;
    pa_stream* stream = stream_;
    if (pa_stream_get_state(stream) == PA_STREAM_READY && pa_stream_disconnect(stream) == 0) {
      connection_->waitFor([stream] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); },
                           releaseLimit);
    }
    releaseStream();
  }

  void releaseStream() {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    pending_.clear();
  }

  static void onStreamState(pa_stream* stream, void* data) {
    auto* engine = static_cast<PulseAudioEngine*>(data);
    pa_threaded_mainloop_signal(engine->connection_->loop(), 0);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) engine->breakOff();
  }

  // A server that moves the stream anyway (one that ignores DONT_MOVE) now
  // records another source, which may be the speakers: nothing from it may
  // reach the tap.
  static void onMoved(pa_stream* /*stream*/, void* data) {
    static_cast<PulseAudioEngine*>(data)->breakOff();
  }

  // With the loop's lock held: capture is over for good, and the tap hears
  // so once (see AudioBuffer).
  void breakOff() {
    if (!capturing_) return;
    capturing_ = false;
    // Whatever still arrives is dropped, never handed to the tap, and a stream
    // that was moved stops recording its new source.
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) pa_stream_disconnect(stream_);
    pending_.clear();
    if (tap_) tap_(AudioBuffer{{tapFormat_.sampleRate, 0}, {}});
  }

  static void onReadable(pa_stream* stream, size_t /*bytes*/, void* data) {
    auto* engine = static_cast<PulseAudioEngine*>(data);
    const void* samples = nullptr;
    size_t bytes = 0;
    while (pa_stream_peek(stream, &samples, &bytes) == 0 && bytes > 0) {
      // A hole (no data, some bytes) is audio the server never had: skip it.
      if (samples != nullptr) {
        engine->collect(static_cast<const float*>(samples), bytes / sizeof(float));
      }
      pa_stream_drop(stream);
    }
  }

  // Fragments come in whatever size the server chose; the tap gets whole
  // buffers of the size it asked for.
  void collect(const float* samples, size_t count) {
    pending_.insert(pending_.end(), samples, samples + count);
    const auto bufferSamples =
        static_cast<std::ptrdiff_t>(size_t{bufferFrames_} * tapFormat_.channelCount);
    auto next = pending_.begin();
    for (; pending_.end() - next >= bufferSamples; next += bufferSamples) {
      AudioBuffer buffer{tapFormat_, std::vector<float>(next, next + bufferSamples)};
      if (tap_) tap_(std::move(buffer));
    }
    pending_.erase(pending_.begin(), next);
  }

  std::shared_ptr<PulseConnectionSpare> spare_;
  std::unique_ptr<PulseConnection> connection_;
  std::optional<PlatformError> connectError_;
  std::optional<CaptureSource> source_;
  bool sourceLooked_ = false;
  // From here on, guarded by the loop's lock once a connection exists.
  TapBlock tap_;
  std::uint32_t bufferFrames_ = 1024;
  AudioFormat tapFormat_;
  std::vector<float> pending_;
  pa_stream* stream_ = nullptr;
  bool capturing_ = false;
};

}  // namespace

std::unique_ptr<AudioEngine> makePulseAudioEngine(std::shared_ptr<PulseConnectionSpare> spare) {
  return std::make_unique<PulseAudioEngine>(std::move(spare));
}

}  // namespace speech::linux_backend
