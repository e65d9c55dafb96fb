#pragma once

#include "config/AppConfig.h"
#include "config/OrgSettings.h"

#include <QJsonDocument>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// The organisation's defaults and the user's teams. Both are best-effort: any
// failure (logged) gives nothing, and the caller goes on with the built-in
// defaults or no teams, and may ask again later.
namespace velto {

// GET /org/settings; each field falls back to its built-in default on its own.
void fetchOrgSettings(const AppConfig& config, QNetworkAccessManager& network, QObject* receiver,
                      std::function<void(std::optional<OrgSettings>)> done);

// GET /user/me; the teams in the order the service sent them.
void fetchTeams(const AppConfig& config, QNetworkAccessManager& network, QObject* receiver,
                std::function<void(std::optional<QList<Team>>)> done);

// The decoding halves, without the network. Nothing means "fall back silently".
std::optional<OrgSettings> orgSettingsFromJson(const std::optional<QJsonDocument>& document);
std::optional<QList<Team>> teamsFromJson(const std::optional<QJsonDocument>& document);

}  // namespace velto
