#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace velto {

// Runs `action` once, on `owner`, after the wait for `failures` failed tries
// in a row (5, 10, 20, 40 s, then every minute), and counts this one. The
// timer deletes itself when it has fired; deleting it earlier cancels it.
QTimer* retryLater(QObject& owner, int& failures, std::function<void()> action);

}  // namespace velto
