/*
 * Opens and drives the shared PulseAudio protocol connection: a context on a PacedMainLoop, server
 * queries that block the caller until the answer arrives, and a listener table fed from server
 * callbacks. A caller takes Lock and calls waitFor with an operation whose callback fills an
 * Answer and calls signal; waitFor sleeps in the loop's wait until the operation is done or the
 * context is no longer ready. Server callbacks run on the loop thread: a source-output event goes
 * straight to listeners, while a server event starts a server-info query now and two timed ones
 * later. PulseConnectionSource keeps only a weak reference, so a connection lives as long as its
 * users hold it.
 */
#include "audio/pulse/PulseConnection.h"

#include "config/Timing.h"

#include <pulse/rtclock.h>

#include <chrono>

namespace velto {

namespace {

// Waits on the loop for a one-shot answer delivered by a server callback.
template <typename T>
struct Answer {
  // The callback reaches the connection through this pointer to wake the waiting caller.
  PulseConnection* connection;
  std::optional<T> value;
  bool done = false;
};

// Null strings from the server become empty ones; a source counts as a monitor when
// monitor_of_sink names a valid sink index.
PulseConnection::SourceInfo sourceInfoOf(const pa_source_info& info) {
  return {info.index, info.name ? info.name : "", info.sample_spec, info.description ? info.description : "",
          info.monitor_of_sink != PA_INVALID_INDEX};
}

}  // namespace

std::expected<std::shared_ptr<PulseConnection>, PlatformError> PulseConnection::open(const char* clientName,
                                                                                      std::chrono::milliseconds wakeInterval) {
  std::shared_ptr<PulseConnection> connection(new PulseConnection);
  connection->m_loop = std::make_unique<PacedMainLoop>(wakeInterval);
  // Captures the raw pointer, not the shared_ptr: the loop is owned by the connection, so a shared
  // copy here would make the connection own itself and never be destroyed.
  connection->m_loop->afterWakeUp = [raw = connection.get()] {
    raw->tellListeners([](const Listener& listener) {
      if (listener.wakeUpDone) listener.wakeUpDone();
    });
  };
  connection->m_context = pa_context_new(connection->m_loop->api(), clientName);
  if (!connection->m_context) return std::unexpected(PlatformError{QStringLiteral("Cannot create an audio server context")});
  // Both callbacks get the raw pointer; the destructor clears them before the context is dropped.
  pa_context_set_state_callback(connection->m_context, &PulseConnection::contextStateChanged, connection.get());
  pa_context_set_subscribe_callback(connection->m_context, &PulseConnection::subscriptionEvent, connection.get());

  // No server to talk to is what a user meets when PulseAudio or PipeWire is
  // not running (or crashed): say so in those words.
  auto failure = [&connection] {
    const int error = pa_context_errno(connection->m_context);
    if (error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_INVALIDSERVER || error == PA_ERR_CONNECTIONTERMINATED)
      return PlatformError{QStringLiteral("the audio system (PulseAudio or PipeWire) is not running"), connection->lastError(),
                           true};
    return PlatformError{connection->lastError()};
  };
  // Held from connect onward: run() on the loop thread started below takes the same lock, so it
  // cannot run callbacks until wait() gives the lock up, and no state change falls between a check
  // and the sleep.
  Lock lock(*connection);
  if (pa_context_connect(connection->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return std::unexpected(failure());
  connection->m_loop->start();
  // Each state callback signals, so each pass re-reads the state: connecting states keep waiting,
  // READY ends the loop, and FAILED or TERMINATED returns the mapped error.
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(connection->m_context);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return std::unexpected(failure());
    connection->wait();
  }
  // From here on a drop out of a good state counts as a lost connection; failures while connecting
  // are returned instead.
  connection->m_wasReady = true;
  // Server events for default changes, source-output events for recording streams; the result is
  // not awaited, so the operation's reference is dropped at once.
  const auto events = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
  if (pa_operation* subscribe = pa_context_subscribe(connection->m_context, events, nullptr, nullptr))
    pa_operation_unref(subscribe);
  return connection;
}

PulseConnection::~PulseConnection() {
  // The loop thread is stopped first, so no callback runs while the timer and context are freed;
  // the callbacks are still cleared before disconnect changes the context's state.
  if (m_loop) m_loop->stop();
  if (m_askAgain) m_loop->api()->time_free(m_askAgain);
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
  // Reported once per loss: m_wasReady drops to false, so later bad states stay silent.
  if (connection->m_wasReady && !PA_CONTEXT_IS_GOOD(state)) {
    connection->m_wasReady = false;
    connection->tellListeners([](const Listener& listener) {
      if (listener.connectionLost) listener.connectionLost();
    });
  }
  // Every state change wakes a caller sleeping in wait(), in open() or waitFor(), which then
  // re-checks.
  connection->signal();
}

// Runs on the loop thread at every wake-up, so it copies nothing; listeners
// are added and removed only from other threads, under the lock.
template <typename Call>
void PulseConnection::tellListeners(const Call& call) {
  for (const auto& [id, listener] : m_listeners) call(listener);
}

// Something about the server changed, perhaps a default device: ask for the
// defaults without waiting (this is the loop thread) and tell every listener.
// PipeWire may tell of a new default before its answers show it (measured:
// one event only, and now and then the old default in the answer; under
// load still half a second later), so the defaults are asked for again a
// moment later, and once more after a while.
void PulseConnection::subscriptionEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t,
                                        void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  // Source-output events only notify listeners; no defaults query follows.
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) {
    connection->tellListeners([](const Listener& listener) {
      if (listener.recordingStreamsChanged) listener.recordingStreamsChanged();
    });
    return;
  }
  if (pa_operation* query = pa_context_get_server_info(context, &PulseConnection::serverInfoArrived, self))
    pa_operation_unref(query);
  // A new event resets the count, so the later asks follow the latest event: with R as
  // audioDefaultsRecheck, queries go out at the event, then at R, then at 5R (R plus 4R).
  connection->m_asksLeft = 2;
  connection->askAgainLater(timing().audioDefaultsRecheck);
}

void PulseConnection::askAgainLater(std::chrono::milliseconds wait) {
  const pa_usec_t at = pa_rtclock_now() + pa_usec_t(std::chrono::microseconds(wait).count());
  // An armed timer is moved rather than a second one created, so a burst of events leaves one
  // pending timer.
  if (m_askAgain) pa_context_rttime_restart(m_context, m_askAgain, at);
  else m_askAgain = pa_context_rttime_new(m_context, at, &PulseConnection::askForDefaultsAgain, this);
}

void PulseConnection::askForDefaultsAgain(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  // The fired event is freed and forgotten before askAgainLater, which would otherwise restart a
  // freed timer.
  api->time_free(event);
  connection->m_askAgain = nullptr;
  if (pa_operation* query = pa_context_get_server_info(connection->m_context, &PulseConnection::serverInfoArrived, self))
    pa_operation_unref(query);
  if (--connection->m_asksLeft > 0) connection->askAgainLater(4 * timing().audioDefaultsRecheck);
}

void PulseConnection::serverInfoArrived(pa_context*, const pa_server_info* info, void* self) {
  // A null info marks a failed query; listeners hear nothing then.
  if (!info) return;
  const Defaults defaults{info->default_sink_name ? info->default_sink_name : "",
                          info->default_source_name ? info->default_source_name : ""};
  static_cast<PulseConnection*>(self)->tellListeners([&](const Listener& listener) {
    if (listener.defaultsChanged) listener.defaultsChanged(defaults);
  });
}

// Ids only grow, so a removed id is not handed to a later listener.
int PulseConnection::addListener(Listener listener) {
  const int id = m_nextListener++;
  m_listeners.emplace(id, std::move(listener));
  return id;
}

void PulseConnection::removeListener(int id) { m_listeners.erase(id); }

void PulseConnection::waitFor(pa_operation* operation) {
  if (!operation) return;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && isReady()) wait();
  pa_operation_unref(operation);
}

std::optional<PulseConnection::Defaults> PulseConnection::defaults() {
  // The callback writes into this stack object and signals; an empty value means no answer
  // arrived.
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

std::optional<PulseConnection::SourceInfo> PulseConnection::sourceInfo(const std::string& name) {
  Answer<SourceInfo> answer{this, std::nullopt};
  waitFor(pa_context_get_source_info_by_name(
      m_context, name.c_str(),
      [](pa_context*, const pa_source_info* info, int, void* data) {
        auto* a = static_cast<Answer<SourceInfo>*>(data);
        if (info) a->value = sourceInfoOf(*info);
        a->connection->signal();
      },
      &answer));
  return answer.value;
}

std::vector<PulseConnection::SourceInfo> PulseConnection::sources() {
  Answer<std::vector<SourceInfo>> answer{this, std::vector<SourceInfo>{}};
  waitFor(pa_context_get_source_info_list(
      m_context,
      [](pa_context*, const pa_source_info* info, int, void* data) {
        auto* a = static_cast<Answer<std::vector<SourceInfo>>*>(data);
        if (info) a->value->push_back(sourceInfoOf(*info));
        // A list callback runs once per source and once more with null info at the end; each run
        // signals, and waitFor re-checks the operation's state every time.
        a->connection->signal();
      },
      &answer));
  // value was created non-empty, so the dereference holds even when nothing arrived.
  return std::move(*answer.value);
}

std::vector<PulseConnection::SourceOutputInfo> PulseConnection::sourceOutputs() {
  Answer<std::vector<SourceOutputInfo>> answer{this, std::vector<SourceOutputInfo>{}};
  waitFor(pa_context_get_source_output_info_list(
      m_context,
      [](pa_context*, const pa_source_output_info* info, int, void* data) {
        auto* a = static_cast<Answer<std::vector<SourceOutputInfo>>*>(data);
        if (info) {
          const auto property = [info](const char* key) {
            const char* value = pa_proplist_gets(info->proplist, key);
            return std::string(value ? value : "");
          };
          // A client index of PA_INVALID_INDEX marks a stream the server opened itself; missing
          // properties become empty strings.
          a->value->push_back({info->source, info->corked != 0, info->client != PA_INVALID_INDEX,
                               info->resample_method ? info->resample_method : "",
                               property(PA_PROP_APPLICATION_NAME), property(PA_PROP_APPLICATION_PROCESS_BINARY),
                               property(PA_PROP_APPLICATION_PROCESS_ID), property("stream.monitor")});
        }
        a->connection->signal();
      },
      &answer));
  return std::move(*answer.value);
}

std::optional<PulseConnection::SinkInfo> PulseConnection::sinkInfo(const std::string& name) {
  Answer<SinkInfo> answer{this, std::nullopt};
  waitFor(pa_context_get_sink_info_by_name(
      m_context, name.c_str(),
      [](pa_context*, const pa_sink_info* info, int, void* data) {
        auto* a = static_cast<Answer<SinkInfo>*>(data);
        // A sink without a monitor source name counts as no answer.
        if (info && info->monitor_source_name)
          a->value = SinkInfo{info->monitor_source_name, info->description ? info->description : ""};
        a->connection->signal();
      },
      &answer));
  return answer.value;
}

std::expected<std::shared_ptr<PulseConnection>, PlatformError> PulseConnectionSource::connection() {
  // A connection still held elsewhere is reused only while ready; a lost one is left to its
  // holders and replaced.
  if (auto current = m_current.lock()) {
    PulseConnection::Lock lock(*current);
    if (current->isReady()) return current;
  }
  // Only a successful open replaces the weak reference; holding no strong one, the source lets the
  // connection end with its last user.
  auto opened = PulseConnection::open("Velto", m_wakeInterval);
  if (opened) m_current = *opened;
  return opened;
}

void PulseConnectionSource::setWakeInterval(std::chrono::milliseconds interval) {
  m_wakeInterval = interval;
  // Stored first, so a connection opened later starts with the new interval too.
  if (auto current = m_current.lock()) current->setWakeInterval(interval);
}

}  // namespace velto
