/*
 * Opens a recording with FFmpeg's demuxer and reads packets until one from the best audio stream
 * carries data; each step that fails returns false.
 */
#include "audio/ffmpeg/RecordingProbe.h"

#include "audio/ffmpeg/FFmpegHandles.h"

#include <QFile>

namespace velto {

bool recordingHoldsAudio(const QString& path) {
  if (QFile(path).size() == 0) return false;  // spares the log a demuxer's complaint
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) return false;
  ffmpeg::InputContext format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return false;
  const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream < 0) return false;
  ffmpeg::Packet packet(av_packet_alloc());
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    // Each packet is unreferenced before the next read, whether or not it counted, so
    // av_read_frame always starts from an empty packet.
    const bool audio = packet->stream_index == stream && packet->size > 0;
    av_packet_unref(packet.get());
    if (audio) return true;
  }
  return false;
}

}  // namespace velto
