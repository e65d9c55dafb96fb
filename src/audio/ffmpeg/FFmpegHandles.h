/*
 * Wraps each FFmpeg object the audio code allocates in a std::unique_ptr whose deleter calls the
 * matching FFmpeg free function, so an early return after allocation still releases it. Output and
 * input format contexts need separate deleters: an opened input is closed with
 * avformat_close_input, while an output context closes its own I/O before it is freed. Dictionary
 * and errorText cover two more FFmpeg idioms: an option dictionary passed by address, and an error
 * code turned into text.
 */
#pragma once

// Owning handles for the FFmpeg objects we use, so every exit path frees them.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <QString>

#include <memory>

namespace velto::ffmpeg {

struct FormatContextDeleter {
  void operator()(AVFormatContext* context) const {
    // The I/O context is closed only when the muxer needs a file; a muxer flagged AVFMT_NOFILE
    // does its own I/O, so pb is left alone there.
    if (context->pb && !(context->oformat && (context->oformat->flags & AVFMT_NOFILE))) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};
struct InputContextDeleter {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FifoDeleter {
  void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct SwrDeleter {
  void operator()(SwrContext* context) const { swr_free(&context); }
};

using OutputContext = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using InputContext = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using AudioFifo = std::unique_ptr<AVAudioFifo, FifoDeleter>;
using Resampler = std::unique_ptr<SwrContext, SwrDeleter>;

// An AVDictionary freed at the end of the scope (FFmpeg may replace the pointer).
class Dictionary {
 public:
  Dictionary() = default;
  ~Dictionary() { av_dict_free(&m_dict); }
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  void set(const char* key, const char* value) { av_dict_set(&m_dict, key, value, 0); }
  // For FFmpeg calls that take options by address; whatever the pointer holds when the scope ends
  // is what the destructor frees.
  AVDictionary** address() { return &m_dict; }

 private:
  AVDictionary* m_dict = nullptr;
};

// FFmpeg's text for an error code, e.g. "No space left on device".
inline QString errorText(int code) {
  // Zeroed so the buffer holds a terminated string before av_strerror fills it.
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return QString::fromUtf8(text);
}

}  // namespace velto::ffmpeg
