/*
 * Makes a unique name for each new recording from a random UUID.
 */
#include "audio/ProcessingFormat.h"

#include <QUuid>

namespace velto {

QString newRecordingFileName() {
  return QStringLiteral("velto-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
         QStringLiteral(".m4a");
}

}  // namespace velto
