/*
 * Checks the pure decoders of the service replies (device code, link poll, org settings and teams)
 * and the fixed description texts of the two error types. No network is involved. Each test is a
 * table of inputs and expected results, where std::nullopt stands for a reply rejected as a whole.
 */
#include "service/DeviceLinker.h"
#include "service/OrgSettingsFetch.h"
#include "service/Uploader.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

TEST(DeviceCodeReply, NeedsAllThreeMembersWithTheirTypes) {
  // Accepted only when code and device_id are strings and expires_in is an integer. Extra members
  // are ignored, and empty strings and zero pass. A fraction, a quoted number, a value too large
  // for 64 bits, null, a missing member, a wrong type, a top-level array or non-JSON text each
  // reject the reply.
  const QList<std::pair<QByteArray, std::optional<DeviceCodeResponse>>> cases{
      {R"({"code":"AB12","device_id":"d-1","expires_in":600})", DeviceCodeResponse{u"AB12"_s, u"d-1"_s, 600}},
      {R"({"code":"AB12","device_id":"d-1","expires_in":600,"extra":[1]})",
       DeviceCodeResponse{u"AB12"_s, u"d-1"_s, 600}},
      {R"({"code":"","device_id":"","expires_in":0})", DeviceCodeResponse{u""_s, u""_s, 0}},
      {R"({"code":"A","device_id":"d","expires_in":9007199254740993})",
       DeviceCodeResponse{u"A"_s, u"d"_s, 9007199254740993}},  // beyond a double's integers, kept exact
      {R"({"code":"A","device_id":"d","expires_in":600.5})", std::nullopt},
      {R"({"code":"A","device_id":"d","expires_in":"600"})", std::nullopt},
      {R"({"code":"A","device_id":"d","expires_in":1e300})", std::nullopt},
      {R"({"code":"A","device_id":"d","expires_in":99999999999999999999999})", std::nullopt},
      {R"({"code":"A","device_id":"d","expires_in":null})", std::nullopt},
      {R"({"code":"A","device_id":"d"})", std::nullopt},
      {R"({"code":5,"device_id":"d","expires_in":600})", std::nullopt},
      {R"({"code":"A","device_id":null,"expires_in":600})", std::nullopt},
      {R"([{"code":"A","device_id":"d","expires_in":600}])", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {"\xff\xfe{}", std::nullopt},
      {R"({"code":"A","device_id":"d","expires_in":600)", std::nullopt},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(decodeDeviceCodeReply(body), expected) << body.toStdString();
}

TEST(PollReply, StatusIsOneOfThreeAndOptionalMembersAreAbsentUnlessStrings) {
  using S = DevicePollStatus;
  // status must match one of three lower-case words exactly, so "Linked" fails. license_key, email
  // and server are taken only when they are strings; any other type leaves that member empty
  // instead of failing the reply.
  const QList<std::pair<QByteArray, std::optional<DevicePollResponse>>> cases{
      {R"({"status":"pending"})", DevicePollResponse{S::pending, {}, {}, {}}},
      {R"({"status":"expired"})", DevicePollResponse{S::expired, {}, {}, {}}},
      {R"({"status":"linked","license_key":"k","email":"a@b","server":"https://s"})",
       DevicePollResponse{S::linked, u"k"_s, u"a@b"_s, u"https://s"_s}},
      {R"({"status":"linked","email":""})", DevicePollResponse{S::linked, {}, u""_s, {}}},
      {R"({"status":"linked","license_key":null,"email":7,"server":{"a":1}})", DevicePollResponse{S::linked, {}, {}, {}}},
      {R"({"status":"unknown"})", std::nullopt},
      {R"({"status":"Linked"})", std::nullopt},
      {R"({"status":null})", std::nullopt},
      {R"({"license_key":"k"})", std::nullopt},
      {R"(["pending"])", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(decodePollReply(body), expected) << body.toStdString();
}

// The texts passed here are all valid JSON, so the absent-document case is given separately as
// std::nullopt.
std::optional<QJsonDocument> json(const char* text) { return QJsonDocument::fromJson(text); }

TEST(OrgSettingsReply, EachFieldFallsBackOnItsOwn) {
  // Each field is taken only when it is a string and otherwise keeps its default; "x" is accepted
  // as it stands because values aren't checked against a list. A non-object document, or no
  // document, gives nothing.
  const QList<std::tuple<std::optional<QJsonDocument>, std::optional<OrgSettings>>> cases{
      {json(R"({"default_visibility":"team"})"), OrgSettings{u"team"_s, u"internal"_s}},
      {json(R"({"default_visibility":"x","default_confidentiality":"restricted"})"),
       OrgSettings{u"x"_s, u"restricted"_s}},
      {json(R"({"default_visibility":null,"default_confidentiality":3})"), OrgSettings{}},
      {json(R"({})"), OrgSettings{}},
      {json(R"(["team"])"), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [document, expected] : cases) EXPECT_EQ(orgSettingsFromJson(document), expected);
}

TEST(TeamsReply, KeepsWellFormedTeamsInOrder) {
  // A team needs a string id and a string name; other teams are skipped, order is kept and extra
  // members don't matter. A teams element that isn't an object, a teams value that isn't an array,
  // or no teams key rejects the whole list.
  const QList<std::tuple<std::optional<QJsonDocument>, std::optional<QList<Team>>>> cases{
      {json(R"({"teams":[{"id":"1","name":"A"},{"id":2,"name":"B"},{"id":"3","name":"C","x":0},{"id":"4"}]})"),
       QList<Team>{{u"1"_s, u"A"_s}, {u"3"_s, u"C"_s}}},
      {json(R"({"teams":[]})"), QList<Team>{}},
      {json(R"({"teams":[{"id":"1","name":"A"},"x"]})"), std::nullopt},  // not an array of objects
      {json(R"({"teams":{"id":"1","name":"A"}})"), std::nullopt},
      {json(R"({"name":"me"})"), std::nullopt},
      {json(R"([{"id":"1","name":"A"}])"), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [document, expected] : cases) EXPECT_EQ(teamsFromJson(document), expected);
}

TEST(ServiceErrors, DescriptionsAreTheFixedTexts) {
  // Server errors print the status and then the text even when the status is 0 or the text is
  // empty, which leaves a trailing space after the colon.
  const QList<std::pair<QString, QString>> cases{
      {DeviceLinkError::networkError(u"Connection refused"_s).description(), u"Network error: Connection refused"_s},
      {DeviceLinkError::serverError(500, u"oops"_s).description(), u"Server error 500: oops"_s},
      {DeviceLinkError::serverError(0, u"Invalid server URL"_s).description(), u"Server error 0: Invalid server URL"_s},
      {DeviceLinkError::invalidResponse().description(), u"Invalid response from server"_s},
      {DeviceLinkError::expired().description(), u"Device code has expired"_s},
      {DeviceLinkError::rateLimited().description(), u"Too many attempts. Please wait and try again."_s},
      {UploadError::httpError(500, u"oops"_s).description(), u"Server error 500: oops"_s},
      {UploadError::httpError(404, u""_s).description(), u"Server error 404: "_s},
      {UploadError::networkError(u"Connection refused"_s).description(), u"Network error: Connection refused"_s},
      {UploadError::fileReadError().description(), u"Could not read audio file"_s},
      {UploadError::invalidServerUrl().description(), u"Invalid server URL in config"_s},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace velto
