#include "account/account_session.hpp"

#include <nlohmann/json.hpp>

namespace korvale::app {
namespace {

using Json = nlohmann::ordered_json;

Json optionalText(const std::optional<QString>& value) {
  return value ? Json(value->toStdString()) : Json(nullptr);
}

// A non-empty text member, else the rule's message.
QString requiredText(const Json& object, const char* key, const char* message) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get<std::string>().empty()) {
    throw AccountSessionFormatError(message);
  }
  return QString::fromStdString(it->get<std::string>());
}

// A text member, or none for anything else.
std::optional<QString> optionalTextMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

KorvaleAccountProfile profileFromJson(const Json& object) {
  KorvaleAccountProfile profile;
  profile.userId = requiredText(object, "userId", "account profile requires userId");
  profile.displayName = requiredText(object, "displayName", "account profile requires displayName");
  profile.avatarUrl = optionalTextMember(object, "avatarUrl");
  const auto provider = optionalTextMember(object, "provider");
  profile.provider = provider && !provider->isEmpty() ? *provider : QStringLiteral("wechat");
  profile.phoneNumber = optionalTextMember(object, "phoneNumber");
  return profile;
}

}  // namespace

QString KorvaleAccountSession::encode() const {
  Json profileJson = Json::object();
  profileJson["userId"] = profile.userId.toStdString();
  profileJson["displayName"] = profile.displayName.toStdString();
  profileJson["avatarUrl"] = optionalText(profile.avatarUrl);
  profileJson["provider"] = profile.provider.toStdString();
  profileJson["phoneNumber"] = optionalText(profile.phoneNumber);
  Json session = Json::object();
  session["schemaVersion"] = 1;
  session["accessToken"] = accessToken.toStdString();
  session["refreshToken"] = refreshToken.toStdString();
  session["expiresAtEpochMs"] = expiresAtEpochMs;
  session["profile"] = std::move(profileJson);
  return QString::fromStdString(session.dump());
}

KorvaleAccountSession KorvaleAccountSession::decode(const QString& text) {
  const Json object = Json::parse(text.toStdString(), nullptr, false);
  if (object.is_discarded()) throw AccountSessionFormatError("account session is not JSON");
  if (!object.is_object()) throw AccountSessionFormatError("account session must be an object");
  const auto version = object.find("schemaVersion");
  if (version == object.end() || !version->is_number_integer() || *version != 1) {
    throw AccountSessionFormatError("unsupported account session schema");
  }
  KorvaleAccountSession session;
  session.accessToken = requiredText(object, "accessToken", "account session requires accessToken");
  session.refreshToken =
      requiredText(object, "refreshToken", "account session requires refreshToken");
  const auto expires = object.find("expiresAtEpochMs");
  if (expires == object.end() || !expires->is_number_integer() || expires->get<int64_t>() <= 0) {
    throw AccountSessionFormatError("account session requires expiresAtEpochMs");
  }
  session.expiresAtEpochMs = expires->get<int64_t>();
  const auto profile = object.find("profile");
  if (profile == object.end() || !profile->is_object()) {
    throw AccountSessionFormatError("account session requires profile");
  }
  session.profile = profileFromJson(*profile);
  return session;
}

QString toString(AccountSessionStatus status) {
  static const char* const names[] = {"signedOut", "signingIn", "signedIn", "unavailable", "error"};
  return QStringLiteral("AccountSessionStatus.") + QString::fromLatin1(names[int(status)]);
}

}  // namespace korvale::app
