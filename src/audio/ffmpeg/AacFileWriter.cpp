/*
 * Encodes float samples to AAC in an MP4 file written in fragments as it grows. create() sets up
 * the muxer, the encoder, a sample FIFO and one reusable frame and packet; write() gathers samples
 * in the FIFO and, once fragmentSamples wait, encodes every whole encoder frame and cuts a
 * fragment. A failure to write the file is kept in m_failure rather than returned at once: later
 * packets are dropped, no more fragments are cut, and every later write() and finish() reports it.
 * finish() encodes the rest, drains the encoder and closes the file; the destructor calls it if
 * nobody did.
 */
#include "audio/ffmpeg/AacFileWriter.h"

#include "audio/ProcessingFormat.h"
#include "platform/Log.h"

#include <climits>
#include <mutex>

using namespace Qt::StringLiterals;

namespace velto {

namespace {

PlatformError failure(const QString& what, int code) {
  return PlatformError{what + u": "_s + ffmpeg::errorText(code), ffmpeg::errorText(code)};
}

}  // namespace

std::expected<std::unique_ptr<AacFileWriter>, PlatformError> AacFileWriter::create(const QString& path) {
  // FFmpeg's own chatter (encoder statistics) is not for the user's log; its
  // failures reach us as return codes.
  static std::once_flag quiet;
  // The log level is process-wide in FFmpeg; call_once sets it once however many writers are made.
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
  std::unique_ptr<AacFileWriter> writer(new AacFileWriter);
  const QByteArray fileName = path.toUtf8();

  AVFormatContext* format = nullptr;
  int result = avformat_alloc_output_context2(&format, nullptr, "ipod", fileName.constData());
  // Handed to the writer before the result is checked, so the writer holds the context on every
  // return path below.
  writer->m_format.reset(format);
  if (result < 0) return std::unexpected(failure(u"Cannot set up the MP4 container"_s, result));

  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec) return std::unexpected(PlatformError{u"The AAC encoder is not available"_s});
  writer->m_codec.reset(avcodec_alloc_context3(codec));
  AVCodecContext* context = writer->m_codec.get();
  if (!context) return std::unexpected(failure(u"Cannot set up the AAC encoder"_s, AVERROR(ENOMEM)));
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context->sample_rate = ProcessingFormat::sampleRate;
  av_channel_layout_default(&context->ch_layout, ProcessingFormat::channels);
  context->bit_rate = bitRate;
  // A time base of one sample makes each frame's pts a plain sample count, advanced in
  // encodeFromFifo().
  context->time_base = AVRational{1, ProcessingFormat::sampleRate};
  // The container wants the encoder's setup once in its header, so the encoder puts it in
  // extradata, which avcodec_parameters_from_context then copies to the stream.
  if (format->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  result = avcodec_open2(context, codec, nullptr);
  if (result < 0) return std::unexpected(failure(u"Cannot open the AAC encoder"_s, result));

  writer->m_stream = avformat_new_stream(format, nullptr);
  if (!writer->m_stream) return std::unexpected(failure(u"Cannot set up the MP4 container"_s, AVERROR(ENOMEM)));
  // The muxer may change the stream's time base when the header is written; encode() rescales each
  // packet for that.
  writer->m_stream->time_base = context->time_base;
  result = avcodec_parameters_from_context(writer->m_stream->codecpar, context);
  if (result < 0) return std::unexpected(failure(u"Cannot set up the MP4 container"_s, result));

  result = avio_open(&format->pb, fileName.constData(), AVIO_FLAG_WRITE);
  if (result < 0) return std::unexpected(failure(u"Cannot create the recording file"_s, result));

  // Fragmented, self-contained fragments cut by write() every half second,
  // each handed to the file at once (see the class comment).
  ffmpeg::Dictionary options;
  // delay_moov holds the moov back until the first fragment, so it can carry
  // the edit list that trims the encoder's priming samples.
  options.set("movflags", "+empty_moov+delay_moov+default_base_moof+frag_custom");
  // Has the output layer flush after every packet, so a fragment reaches the file as soon as it is
  // cut.
  options.set("flush_packets", "1");
  result = avformat_write_header(format, options.address());
  if (result < 0) return std::unexpected(failure(u"Cannot write the recording file"_s, result));

  // The FIFO starts with room for one encoder frame and grows as write() adds more.
  writer->m_fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, context->frame_size));
  writer->m_frame.reset(av_frame_alloc());
  writer->m_packet.reset(av_packet_alloc());
  if (!writer->m_fifo || !writer->m_frame || !writer->m_packet)
    return std::unexpected(failure(u"Cannot set up the AAC encoder"_s, AVERROR(ENOMEM)));
  AVFrame* frame = writer->m_frame.get();
  frame->nb_samples = context->frame_size;
  frame->format = context->sample_fmt;
  frame->sample_rate = context->sample_rate;
  av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
  result = av_frame_get_buffer(frame, 0);
  if (result < 0) return std::unexpected(failure(u"Cannot set up the AAC encoder"_s, result));
  // Marked open only now that every part exists; write() and the destructor go by this flag.
  writer->m_finished = false;
  return writer;
}

AacFileWriter::~AacFileWriter() {
  if (!m_finished) {
    // A destructor cannot return the failure, so it is logged.
    if (auto done = finish(); !done)
      qCCritical(lcAudioCapture, "Closing the recording file failed: %s", VELTO_TEXT(done.error().description()));
  }
}

std::expected<void, PlatformError> AacFileWriter::write(std::span<const float> samples) {
  if (m_finished) return std::unexpected(PlatformError{u"The recording file is already closed"_s});
  if (samples.empty()) return {};
  // The FIFO counts samples in an int.
  if (samples.size() > size_t(INT_MAX)) return std::unexpected(failure(u"Cannot encode"_s, AVERROR(EINVAL)));
  void* data = const_cast<float*>(samples.data());  // av_audio_fifo_write only reads it
  const int written = av_audio_fifo_write(m_fifo.get(), &data, int(samples.size()));
  if (written < 0) return std::unexpected(failure(u"Cannot encode"_s, written));
  std::expected<void, PlatformError> outcome;
  // Example: with a 1024-sample frame and 8500 samples waiting, eight frames (8192 samples) are
  // encoded and 308 stay in the FIFO for a later write().
  if (av_audio_fifo_size(m_fifo.get()) >= fragmentSamples) {
    outcome = encodeWholeFrames();
    cutFragment();
  }
  // An encoding error is reported first; otherwise a write failure, stored now or earlier, fails
  // this call and every later one.
  if (outcome && m_failure < 0) return std::unexpected(failure(u"Cannot write the recording file"_s, m_failure));
  return outcome;
}

std::expected<void, PlatformError> AacFileWriter::encodeWholeFrames() {
  std::expected<void, PlatformError> outcome;
  while (av_audio_fifo_size(m_fifo.get()) >= m_codec->frame_size) {
    if (auto encoded = encodeFromFifo(m_codec->frame_size); !encoded && outcome) outcome = encoded;
  }
  return outcome;
}

// Writes the packets muxed so far as one fragment.
void AacFileWriter::cutFragment() {
  if (m_failure < 0) return;
  int result = av_write_frame(m_format.get(), nullptr);
  // av_write_frame can succeed while the output layer has recorded a write error, so that error is
  // checked too.
  if (result >= 0 && m_format->pb->error < 0) result = m_format->pb->error;
  if (result < 0) m_failure = result;
}

std::expected<void, PlatformError> AacFileWriter::encodeFromFifo(int samples) {
  AVFrame* frame = m_frame.get();
  // The encoder may still hold a reference to the last frame's buffers; this gives the frame its
  // own before the FIFO's samples are read into it.
  int result = av_frame_make_writable(frame);
  if (result < 0) return std::unexpected(failure(u"Cannot encode"_s, result));
  // Set on each call, since finish() reads a last frame shorter than frame_size.
  frame->nb_samples = samples;
  result = av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->data), samples);
  if (result < 0) return std::unexpected(failure(u"Cannot encode"_s, result));
  frame->pts = m_nextPts;
  m_nextPts += samples;
  return encode(frame);
}

// Sends one frame (or nullptr to drain) and writes every packet that comes out.
std::expected<void, PlatformError> AacFileWriter::encode(AVFrame* frame) {
  int result = avcodec_send_frame(m_codec.get(), frame);
  if (result < 0) return std::unexpected(failure(u"Cannot encode"_s, result));
  AVPacket* packet = m_packet.get();
  for (;;) {
    result = avcodec_receive_packet(m_codec.get(), packet);
    // EAGAIN: the encoder wants more input; EOF: draining after nullptr is complete.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return {};
    if (result < 0) return std::unexpected(failure(u"Cannot encode"_s, result));
    packet->stream_index = m_stream->index;
    av_packet_rescale_ts(packet, m_codec->time_base, m_stream->time_base);
    // Packets are still taken from the encoder after a failure, only not written, so the loop
    // still reaches EAGAIN or EOF.
    if (m_failure < 0) {
      av_packet_unref(packet);  // the file can take nothing more
      continue;
    }
    result = av_write_frame(m_format.get(), packet);
    av_packet_unref(packet);
    if (result >= 0 && m_format->pb->error < 0) result = m_format->pb->error;
    if (result < 0) m_failure = result;
  }
}

std::expected<void, PlatformError> AacFileWriter::finish() {
  if (m_finished) return {};
  // Set first, so a second call, write() and the destructor all see the file as closed even if
  // what follows fails.
  m_finished = true;
  std::expected<void, PlatformError> outcome = encodeWholeFrames();
  const int rest = av_audio_fifo_size(m_fifo.get());
  if (rest > 0 && outcome) outcome = encodeFromFifo(rest);  // the encoder takes a short last frame
  if (auto drained = encode(nullptr); !drained && outcome) outcome = drained;
  // The trailer is written only if nothing has failed; the file is closed either way.
  if (m_failure == 0) {
    const int result = av_write_trailer(m_format.get());
    if (result < 0 && outcome) outcome = std::unexpected(failure(u"Cannot finish the recording file"_s, result));
  }
  if (int result = avio_closep(&m_format->pb); result < 0 && outcome)
    outcome = std::unexpected(failure(u"Cannot close the recording file"_s, result));
  // A stored write failure is reported only when no step of finishing failed.
  if (outcome && m_failure < 0) return std::unexpected(failure(u"Cannot write the recording file"_s, m_failure));
  return outcome;
}

}  // namespace velto
