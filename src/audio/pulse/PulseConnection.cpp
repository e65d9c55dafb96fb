#include "audio/pulse/PulseConnection.h"

#include "config/Timing.h"

namespace velto {

namespace {

// Waits on the loop for a one-shot answer delivered by a server callback.
template <typename T>
struct Answer {
  PulseConnection* connection;
  std::optional<T> value;
  bool done = false;
};

}  // namespace

std::expected<std::unique_ptr<PulseConnection>, PlatformError> PulseConnection::open(const char* clientName) {
  std::unique_ptr<PulseConnection> connection(new PulseConnection);
  connection->m_loop = std::make_unique<PacedMainLoop>(timing().audioServerWakeInterval);
  connection->m_context = pa_context_new(connection->m_loop->api(), clientName);
  if (!connection->m_context) return std::unexpected(PlatformError{QStringLiteral("Cannot create an audio server context")});
  pa_context_set_state_callback(connection->m_context, &PulseConnection::contextStateChanged, connection.get());
  pa_context_set_subscribe_callback(connection->m_context, &PulseConnection::subscriptionEvent, connection.get());

  Lock lock(*connection);
  if (pa_context_connect(connection->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return std::unexpected(PlatformError{connection->lastError()});
  connection->m_loop->start();
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(connection->m_context);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return std::unexpected(PlatformError{connection->lastError()});
    connection->wait();
  }
  connection->m_wasReady = true;
  const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK |
                                           PA_SUBSCRIPTION_MASK_SOURCE);
  if (pa_operation* subscribe = pa_context_subscribe(connection->m_context, mask, nullptr, nullptr))
    pa_operation_unref(subscribe);
  return connection;
}

PulseConnection::~PulseConnection() {
  if (m_loop) m_loop->stop();
  if (m_context) {
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
  }
}

bool PulseConnection::isReady() const { return pa_context_get_state(m_context) == PA_CONTEXT_READY; }

QString PulseConnection::lastError() const { return QString::fromUtf8(pa_strerror(pa_context_errno(m_context))); }

void PulseConnection::contextStateChanged(pa_context* context, void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  const pa_context_state_t state = pa_context_get_state(context);
  if (connection->m_wasReady && !PA_CONTEXT_IS_GOOD(state)) {
    connection->m_wasReady = false;
    if (connection->onConnectionLost) connection->onConnectionLost();
  }
  connection->signal();
}

void PulseConnection::subscriptionEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  if (connection->onEvent) connection->onEvent(type, index);
}

void PulseConnection::waitFor(pa_operation* operation) {
  if (!operation) return;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && isReady()) wait();
  pa_operation_unref(operation);
}

std::optional<PulseConnection::Defaults> PulseConnection::defaults() {
  Answer<Defaults> answer{this, std::nullopt};
  waitFor(pa_context_get_server_info(
      m_context,
      [](pa_context*, const pa_server_info* info, void* data) {
        auto* a = static_cast<Answer<Defaults>*>(data);
        if (info) a->value = Defaults{info->default_sink_name ? info->default_sink_name : "",
                                      info->default_source_name ? info->default_source_name : ""};
        a->connection->signal();
      },
      &answer));
  return answer.value;
}

std::optional<pa_sample_spec> PulseConnection::sourceSpec(const std::string& name) {
  Answer<pa_sample_spec> answer{this, std::nullopt};
  waitFor(pa_context_get_source_info_by_name(
      m_context, name.c_str(),
      [](pa_context*, const pa_source_info* info, int, void* data) {
        auto* a = static_cast<Answer<pa_sample_spec>*>(data);
        if (info) a->value = info->sample_spec;
        a->connection->signal();
      },
      &answer));
  return answer.value;
}

std::optional<std::string> PulseConnection::sinkMonitor(const std::string& name) {
  Answer<std::string> answer{this, std::nullopt};
  waitFor(pa_context_get_sink_info_by_name(
      m_context, name.c_str(),
      [](pa_context*, const pa_sink_info* info, int, void* data) {
        auto* a = static_cast<Answer<std::string>*>(data);
        if (info && info->monitor_source_name) a->value = info->monitor_source_name;
        a->connection->signal();
      },
      &answer));
  return answer.value;
}

}  // namespace velto
