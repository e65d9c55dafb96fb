/*
 * Builds a multipart/form-data upload body and streams it without holding the recording in memory.
 * A caller takes one boundary from newBoundary and builds the head and tail with that same
 * boundary. It then opens a MultipartBody that presents head, file and tail as one random-access
 * device, whose size is fixed at opening.
 */
#include "service/MultipartBody.h"

#include <QUuid>

#include <algorithm>
#include <cstring>

namespace velto {

QByteArray newBoundary() {
  return "Velto-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
}

QByteArray multipartHead(const QByteArray& boundary, const QString& fileName) {
  return "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"audio\"; filename=\"" + fileName.toUtf8() +
         "\"\r\n" + "Content-Type: audio/mp4\r\n\r\n";
}

namespace {
QByteArray formField(const QByteArray& boundary, const QByteArray& name, const QString& value) {
  return "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value.toUtf8() +
         "\r\n";
}
}  // namespace

QByteArray multipartTail(const QByteArray& boundary, const UploadFields& fields) {
  // This CRLF closes the audio data, since the next delimiter line must start on a fresh line.
  QByteArray tail = "\r\n";  // ends the file data
  tail += formField(boundary, "title", fields.title);
  if (!fields.speakers.isEmpty()) tail += formField(boundary, "speaker_names", fields.speakers);
  if (fields.visibility) tail += formField(boundary, "visibility", *fields.visibility);
  if (fields.confidentiality) tail += formField(boundary, "confidentiality", *fields.confidentiality);
  if (fields.teamId) tail += formField(boundary, "team_id", *fields.teamId);
  tail += "--" + boundary + "--\r\n";
  return tail;
}

MultipartBody::MultipartBody(const QString& filePath, QByteArray head, QByteArray tail)
    : m_file(filePath), m_head(std::move(head)), m_tail(std::move(tail)) {}

std::unique_ptr<MultipartBody> MultipartBody::open(const QString& filePath, QByteArray head, QByteArray tail) {
  std::unique_ptr<MultipartBody> body(new MultipartBody(filePath, std::move(head), std::move(tail)));
  // Read-only: the recording is never changed by sending it.
  if (!body->m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return nullptr;
  // The file size is taken only here, so size(), and with it the sent length, keeps this value
  // even if the file later changes.
  body->m_fileSize = body->m_file.size();
  // The device itself is opened only after the file has opened, so a failed open gives nothing
  // rather than a device that reads nothing.
  body->QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  return body;
}

qint64 MultipartBody::size() const { return m_head.size() + m_fileSize + m_tail.size(); }

qint64 MultipartBody::readData(char* data, qint64 maxSize) {
  qint64 position = pos();
  qint64 copied = 0;
  auto copyBytes = [&](const QByteArray& bytes, qint64 offset) {
    const qint64 count = std::min(maxSize - copied, bytes.size() - offset);
    std::memcpy(data + copied, bytes.constData() + offset, static_cast<size_t>(count));
    copied += count;
    position += count;
  };
  // The device has three regions by absolute position: the head, then the file, then the tail. For
  // example, with a head of 100 bytes, pos 90 and maxSize 200, it copies 10 head bytes and then
  // file bytes 0 to 189, ending at position 290.
  if (position < m_head.size()) copyBytes(m_head, position);
  const qint64 fileEnd = m_head.size() + m_fileSize;
  if (copied < maxSize && position < fileEnd) {
    // The file is sought on every call to keep file and device positions in step, because a
    // random-access device can be moved between reads.
    if (!m_file.seek(position - m_head.size())) return -1;
    const qint64 wanted = std::min(maxSize - copied, fileEnd - position);
    for (qint64 done = 0; done < wanted;) {
      const qint64 read = m_file.read(data + copied, wanted - done);
      if (read <= 0) return -1;  // the file shrank or failed under us
      done += read;
      copied += read;
      position += read;
    }
  }
  if (copied < maxSize && position >= fileEnd && position < size()) copyBytes(m_tail, position - fileEnd);
  return copied;
}

}  // namespace velto
