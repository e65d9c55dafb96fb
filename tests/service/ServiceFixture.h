#pragma once

#include "config/AppConfig.h"
#include "config/Timing.h"

#include "support/LogCapture.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <QNetworkAccessManager>
#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace velto::test {

// A local server, the one network manager and a receiver per test; the timing
// table is put back afterwards.
class ServiceFixture : public ::testing::Test {
 protected:
  TestHttpServer server;
  QNetworkAccessManager network;
  QObject receiver;
  Timing savedTiming = timing();

  void TearDown() override { timing() = savedTiming; }

  AppConfig config(const QString& base) const {
    return AppConfig{QStringLiteral("key-123"), QStringLiteral("ann@example.com"), base, false, std::nullopt};
  }
  AppConfig config() const { return config(server.baseUrl()); }

  // Starts an operation with a completion handler and runs the event loop until it reports.
  template <typename Result>
  Result await(const std::function<void(std::function<void(Result)>)>& start) {
    std::optional<Result> result;
    start([&result](Result value) { result.emplace(std::move(value)); });
    if (!waitUntil([&] { return result.has_value(); })) throw std::runtime_error("no result in time");
    return std::move(*result);
  }
};

}  // namespace velto::test
