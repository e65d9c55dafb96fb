#include "platform/ControlBus.h"

// A build without a control bus: nothing to claim, nobody to call.
namespace velto::controlBus {

Claim claim(const QString&) { return Claim::noControlBus; }

bool publish(QObject*, const QString&, const QString&, QList<Method>) { return true; }

std::expected<QVariantList, CallFailure> call(const QString&, const QString&, const QString&) {
  return std::unexpected(CallFailure::noControlBus);
}

}  // namespace velto::controlBus
