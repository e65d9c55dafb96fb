// Uploads a large recording to the local test server and reports throughput and
// the client's peak RSS growth, beside curl sending the same multipart body to
// the same server. Run with `make bench`; nothing here is asserted.
#include "config/AppConfig.h"
#include "service/MultipartBody.h"
#include "service/Uploader.h"

#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// 200 MiB (209,715,200 bytes), written in 1 MiB chunks, so the loop in writeRecording runs exactly
// 200 times.
constexpr qint64 recordingSize = 200LL * 1024 * 1024;
constexpr int rounds = 5;

// "VmRSS" (now) or "VmHWM" (peak since the last reset), in KiB.
long statusKiB(const char* field) {
  // Returns -1 when the status file cannot be read or the field is absent. For a line such as
  // "VmRSS:   51234 kB", it skips the field name and one character, trims, and takes the first
  // word: 51234.
  QFile status(u"/proc/self/status"_s);
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(static_cast<qsizetype>(qstrlen(field)) + 1).trimmed().split(' ').first().toLong();
  return -1;
}

void resetPeakRss() {
  QFile clear(u"/proc/self/clear_refs"_s);
  // Writing 5 to clear_refs resets VmHWM to the current RSS, so the peak read later covers only
  // this upload.
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

void writeRecording(const QString& path) {
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  QByteArray chunk(1024 * 1024, Qt::Uninitialized);
  for (qint64 written = 0; written < recordingSize; written += chunk.size()) {
    // Each byte is derived from its absolute offset (written + i), so every chunk differs from the
    // others.
    for (qsizetype i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((written + i) * 2654435761u >> 13);
    file.write(chunk);
  }
}

struct Run {
  double seconds;
  long rssGrowthKiB;
};

// The RSS growth is the larger of the sampled peak and VmHWM, minus the RSS before the upload.
Run uploadWithVelto(QNetworkAccessManager& network, const velto::AppConfig& config, const QString& path) {
  const long before = statusKiB("VmRSS:");
  resetPeakRss();
  // Sampled as well, in case the kernel does not reset the high-water mark.
  long sampled = before;
  QTimer sampler;
  // The sampler fires only while loop.exec() spins, so it samples during the upload and never
  // after it.
  QObject::connect(&sampler, &QTimer::timeout, [&sampled] { sampled = std::max(sampled, statusKiB("VmRSS:")); });
  sampler.start(5);
  QEventLoop loop;
  QObject receiver;
  bool ok = false;
  QElapsedTimer timer;
  timer.start();
  // The callback records success and ends the local loop; `receiver` lives until the function
  // returns and serves as the callback's context object.
  velto::Uploader(config, network).upload(path, {u"Bench"_s, u"Ann"_s, {}, {}, {}}, &receiver,
                                          [&](velto::UploadResult result) {
                                            ok = result.has_value();
                                            loop.quit();
                                          });
  loop.exec();
  // This time runs from just before upload() is called until the callback quits the loop, so it
  // includes setting up the request.
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  if (!ok) std::fprintf(stderr, "upload failed\n");
  const long peak = std::max(sampled, statusKiB("VmHWM:"));
  return {seconds, peak - before};
}

Run uploadWithCurl(const QString& baseUrl, const QString& bodyPath, const QByteArray& boundary) {
  const QByteArray url = baseUrl.toUtf8() + "/meetings/upload";
  const QByteArray type = "Content-Type: multipart/form-data; boundary=" + boundary;
  const QByteArray body = bodyPath.toLocal8Bit();
  // -X POST overrides the PUT that -T implies. The empty "Expect:" header stops curl from waiting
  // for a 100-continue reply.
  std::vector<const char*> args{"curl", "-sS", "-o", "/dev/null", "-X", "POST", "-T", body.constData(),
                                "-H", type.constData(), "-H", "Expect:", "-H", "X-License-Key: key",
                                "-H", "X-User-Email: bench@example.com", url.constData(), nullptr};
  QElapsedTimer timer;
  timer.start();
  // The timer starts before fork, so curl's own start-up and exit count in its time.
  const pid_t child = fork();
  if (child == 0) {
    execvp("curl", const_cast<char* const*>(args.data()));
    // This line is reached only if execvp fails; exit code 127 then shows up as "curl failed".
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "curl failed\n");
  // wait4 fills in the child's rusage, and on Linux ru_maxrss is in KiB, matching statusKiB.
  return {seconds, usage.ru_maxrss};  // curl's whole peak: it starts from nothing
}

// Uses decimal megabytes: for example, 210e6 bytes in 2 s gives 105 MB/s.
double megabytesPerSecond(qint64 bytes, double seconds) { return static_cast<double>(bytes) / 1e6 / seconds; }

Run median(std::vector<Run> runs) {
  // Runs are ordered by time only, so the RSS figure reported is the one from the median-time run,
  // not a separate median. With 5 runs, the result is index 2.
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];  // the median
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QLoggingCategory::setFilterRules(u"com.velto.meet.*=false"_s);  // one line per upload would drown the figures
  QTemporaryDir dir;
  const QString recording = dir.filePath(u"velto-bench.m4a"_s);
  writeRecording(recording);

  velto::test::TestHttpServer server;
  server.setKeepBodies(false);
  server.respond({200, "{}"});
  QNetworkAccessManager network;
  const velto::AppConfig config{u"key"_s, u"bench@example.com"_s, server.baseUrl(), false, std::nullopt};

  // The same bytes for curl: the body the uploader streams, written out whole.
  const QByteArray boundary = velto::newBoundary();
  const QString bodyPath = dir.filePath(u"body.bin"_s);
  {
    // The scope closes `out` before the size is read on the following line, so the whole body is
    // flushed and counted.
    auto body = velto::MultipartBody::open(recording, velto::multipartHead(boundary, u"velto-bench.m4a"_s),
                                           velto::multipartTail(boundary, {u"Bench"_s, u"Ann"_s, {}, {}, {}}));
    QFile out(bodyPath);
    out.open(QIODevice::WriteOnly);
    while (!body->atEnd()) out.write(body->read(1024 * 1024));
  }
  const qint64 bodySize = QFile(bodyPath).size();

  std::vector<Run> velto, curl;
  for (int i = 0; i < rounds; ++i) {
    // Each round runs velto and then curl, so a slow spell on the machine tends to touch both.
    velto.push_back(uploadWithVelto(network, config, recording));
    curl.push_back(uploadWithCurl(server.baseUrl(), bodyPath, boundary));
  }
  const Run v = median(velto), c = median(curl);
  std::printf("upload of a %lld-byte body, median of %d rounds\n", static_cast<long long>(bodySize), rounds);
  std::printf("  velto Uploader: %.3f s, %.1f MB/s, peak RSS growth %ld KiB\n", v.seconds,
              megabytesPerSecond(bodySize, v.seconds), v.rssGrowthKiB);
  std::printf("  curl -T:        %.3f s, %.1f MB/s, peak RSS %.1f MiB (whole process)\n", c.seconds,
              megabytesPerSecond(bodySize, c.seconds), static_cast<double>(c.rssGrowthKiB) / 1024.0);
  // Above 1 means velto was faster: curl at 2.0 s against velto at 2.5 s prints 0.80.
  std::printf("  velto/curl throughput: %.2f\n", c.seconds / v.seconds);
  // If every upload reached the server, this prints 2 × rounds, which is 10.
  std::printf("server received %d requests\n", server.requestCount());
  return 0;
}
