/*
 * Fetches the organisation's default settings and the user's teams through fetchServiceJSON, and
 * decodes each document with a separate function that needs no network. Settings decoding is
 * lenient field by field. Team decoding refuses a malformed list outright but skips single entries
 * that lack a string id and name. Both fetches log success and pass any failure on as nothing.
 */
#include "service/OrgSettingsFetch.h"

#include "platform/Log.h"
#include "service/ServiceJson.h"

#include <QJsonArray>
#include <QJsonObject>

namespace velto {

using namespace Qt::StringLiterals;

namespace {
QString stringOr(const QJsonObject& object, const QString& key, const QString& fallback) {
  const QJsonValue value = object.value(key);
  // A present key with a non-string value, such as 5, falls back just like a missing key.
  return value.isString() ? value.toString() : fallback;
}
}  // namespace

std::optional<OrgSettings> orgSettingsFromJson(const std::optional<QJsonDocument>& document) {
  if (!document || !document->isObject()) return std::nullopt;
  const QJsonObject object = document->object();
  // The fallbacks come from a default-constructed OrgSettings, so the defaults are defined in one
  // place.
  const OrgSettings defaults;
  return OrgSettings{stringOr(object, u"default_visibility"_s, defaults.defaultVisibility),
                     stringOr(object, u"default_confidentiality"_s, defaults.defaultConfidentiality)};
}

std::optional<QList<Team>> teamsFromJson(const std::optional<QJsonDocument>& document) {
  if (!document || !document->isObject()) return std::nullopt;
  const QJsonValue teams = document->object().value(u"teams"_s);
  // A missing or non-array "teams" key is a failure, unlike an empty array, which gives an empty
  // list.
  if (!teams.isArray()) return std::nullopt;
  const QJsonArray entries = teams.toArray();
  // A list with anything but objects in it is not a team list at all.
  for (const QJsonValue& entry : entries)
    if (!entry.isObject()) return std::nullopt;
  QList<Team> result;
  for (const QJsonValue& entry : entries) {
    const QJsonValue id = entry[u"id"_s];
    const QJsonValue name = entry[u"name"_s];
    // Entries whose id or name is not a string are dropped silently; for example,
    // [{"id":"a","name":"A"},{"id":1,"name":"B"}] gives one team.
    if (id.isString() && name.isString()) result.append(Team{id.toString(), name.toString()});
  }
  return result;
}

void fetchOrgSettings(const AppConfig& config, QNetworkAccessManager& network, QObject* receiver,
                      std::function<void(std::optional<OrgSettings>)> done) {
  fetchServiceJSON(config, network, u"/org/settings"_s, u"org settings"_s, receiver,
                   [done = std::move(done)](std::optional<QJsonDocument> document) {
                     const std::optional<OrgSettings> settings = orgSettingsFromJson(document);
                     if (!settings) return done(std::nullopt);
                     qCInfo(lcOrgSettings, "Org settings loaded: visibility=%s confidentiality=%s",
                            VELTO_TEXT(settings->defaultVisibility), VELTO_TEXT(settings->defaultConfidentiality));
                     done(*settings);
                   });
}

void fetchTeams(const AppConfig& config, QNetworkAccessManager& network, QObject* receiver,
                std::function<void(std::optional<QList<Team>>)> done) {
  fetchServiceJSON(config, network, u"/user/me"_s, u"user profile"_s, receiver,
                   [done = std::move(done)](std::optional<QJsonDocument> document) {
                     const std::optional<QList<Team>> teams = teamsFromJson(document);
                     if (!teams) return done(std::nullopt);
                     qCInfo(lcOrgSettings, "Loaded %lld teams from user profile", static_cast<long long>(teams->size()));
                     done(*teams);
                   });
}

}  // namespace velto
