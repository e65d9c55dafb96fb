#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <memory>
#include <optional>

namespace velto {

// What goes with a recording besides its audio.
struct UploadFields {
  QString title;                           // sent even when empty
  QString speakers;                        // left out when empty
  std::optional<QString> visibility;       // each left out when absent
  std::optional<QString> confidentiality;
  std::optional<QString> teamId;
};

// "Velto-" and a fresh upper-case UUID.
QByteArray newBoundary();

// The multipart form around the file data: everything before it (the opening
// boundary and the audio part's headers) and everything after it (the text parts
// and the closing boundary). Names and values go in as they are, unescaped.
QByteArray multipartHead(const QByteArray& boundary, const QString& fileName);
QByteArray multipartTail(const QByteArray& boundary, const UploadFields& fields);

// The whole body as a random-access device: head, then the file read from disk
// in the chunks the network asks for, then tail. Memory stays flat whatever the
// file's size. A file that changes size under it makes reads fail rather than
// send a body that disagrees with its Content-Length.
class MultipartBody : public QIODevice {
 public:
  // Nothing when the file cannot be opened for reading.
  static std::unique_ptr<MultipartBody> open(const QString& filePath, QByteArray head, QByteArray tail);

  bool isSequential() const override { return false; }
  qint64 size() const override;
  qint64 fileSize() const { return m_fileSize; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  MultipartBody(const QString& filePath, QByteArray head, QByteArray tail);

  QFile m_file;
  qint64 m_fileSize = 0;
  QByteArray m_head;
  QByteArray m_tail;
};

}  // namespace velto
