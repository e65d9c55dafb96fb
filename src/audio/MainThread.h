#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace velto {

// Runs `call` later on the main thread's event loop. Completions go through
// here so a caller never sees its callback run inside the call that started
// the operation.
template <typename Call>
void onMainThreadLater(Call&& call) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Call>(call), Qt::QueuedConnection);
}

}  // namespace velto
