/*
 * Builds the service's HTML pages as strings. escape() makes outside text fit for element content
 * and quoted attributes, page() wraps a title and body in one shared document with inline styles,
 * and the public builders fill the body for the home listing, link confirmation, unknown code,
 * linked and setup pages. Every outside string is inserted through escape() or orDash(); numbers
 * are inserted through std::to_string.
 */
#include "devservice/Pages.h"

#include <ctime>

namespace devservice::pages {

// Handles both quote kinds, so results fit inside single- or double-quoted attributes; e.g. a<"b"
// becomes a&lt;&quot;b&quot;. Other bytes, including non-ASCII, pass through unchanged.
std::string escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

std::string page(const std::string& title, const std::string& body) {
  // The title is escaped for both the tab title and the heading.
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + escape(title) +
         " · Velto (local)</title><style>"
         "body{font:15px system-ui,sans-serif;max-width:60rem;margin:2rem auto;padding:0 1rem;color:#222}"
         "h1{font-size:1.4rem}table{border-collapse:collapse;width:100%}td,th{padding:.4rem;border-bottom:1px solid "
         "#ddd;text-align:left;vertical-align:top}.code{font:bold 2rem monospace;letter-spacing:.2rem}"
         "button{font-size:1rem;padding:.5rem 1rem}.muted{color:#777}.warn{background:#fff4e5;padding:.8rem}"
         "</style></head><body><p class=\"muted\">Velto local reference service</p><h1>" +
         escape(title) + "</h1>" + body + "</body></html>";
}

// An absent value shows a muted dash instead of an empty cell.
std::string orDash(const std::optional<std::string>& value) { return value ? escape(*value) : "<span class=\"muted\">—</span>"; }

std::string timeText(std::int64_t ms) {
  // Milliseconds are truncated to whole seconds, then shown in the local time zone.
  const std::time_t seconds = std::time_t(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  // The format yields 19 characters, well within the 32-byte buffer.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

std::string home(const std::vector<Meeting>& meetings, const std::vector<AccessKey>& keys) {
  std::string body = "<h2>Uploaded meetings</h2>";
  if (meetings.empty()) {
    body += "<p class=\"muted\">Nothing uploaded yet. Record a meeting with Velto and stop it to upload.</p>";
  } else {
    body += "<table><tr><th>Title</th><th>Speakers</th><th>Visibility</th><th>Confidentiality</th><th>Team</th>"
            "<th>Account</th><th>Uploaded</th><th>Recording</th></tr>";
    for (const Meeting& m : meetings) {
      body += "<tr><td>" + escape(m.title) + "</td><td>" + orDash(m.speakers) + "</td><td>" + orDash(m.visibility) +
              "</td><td>" + orDash(m.confidentiality) + "</td><td>" + orDash(m.teamId) + "</td><td>" +
              escape(m.email) + "</td><td>" + timeText(m.uploadedAtMs) + "<br><span class=\"muted\">" +
              escape(m.fileName) + ", " + std::to_string(m.size) + " bytes</span></td><td><audio controls "
              "preload=\"none\" src=\"/recordings/" + std::to_string(m.id) + "\"></audio></td></tr>";
    }
    body += "</table>";
  }
  body += "<h2>Linked devices</h2>";
  if (keys.empty()) body += "<p class=\"muted\">No device is linked.</p>";
  for (const AccessKey& k : keys) {
    body += "<form method=\"post\" action=\"/keys/revoke\"><p>" + escape(k.email) + ", key " +
            escape(k.key.substr(0, 7)) + "…, linked " + timeText(k.createdAtMs) + " ";
    // A revoked key gets a label and no button, so it can't be revoked twice from this page.
    body += k.revoked ? "<strong>revoked</strong>"
                      : "<input type=\"hidden\" name=\"key_id\" value=\"" + std::to_string(k.id) +
                            "\"><button type=\"submit\">Revoke</button>";
    body += "</p></form>";
  }
  return page("Meetings", body);
}

std::string linkConfirm(const std::string& code, const std::string& email) {
  return page("Link a device to your account",
              "<p class=\"warn\">A device is asking to be linked to the Velto account <strong>" + escape(email) +
                  "</strong>. Once linked, it can record meetings and upload them as you. Only continue if this "
                  "code is shown in Velto on your own computer.</p><p class=\"code\">" + escape(code) +
                  "</p><form method=\"post\" action=\"/link\"><input type=\"hidden\" name=\"code\" value=\"" +
                  escape(code) + "\"><button type=\"submit\" id=\"confirm\">Link this device</button></form>");
}

std::string linkUnknown(const std::string& code) {
  std::string body;
  // With no code only the entry form appears.
  if (!code.empty()) body += "<p>The code <strong>" + escape(code) + "</strong> is unknown or has expired.</p>";
  body +=
      "<form method=\"get\" action=\"/link\"><p>Enter the code Velto shows: <input name=\"code\" autofocus> "
      "<button type=\"submit\">Continue</button></p></form>";
  return page("Link a device", body);
}

std::string linkDone(const std::string& email) {
  return page("Device linked", "<p>The device is now linked to <strong>" + escape(email) +
                                   "</strong>. Velto picks this up within a few seconds; you can close this page.</p>");
}

std::string setup(const std::string& baseURL, const std::string& email, const std::string& newKey) {
  std::string body =
      "<p>The easy way: start Velto. It shows a code; open the link it offers and confirm the code here.</p>"
      "<p>Or write <code>~/.config/velto/config.toml</code> by hand with an access key of your own:</p>";
  // An empty key means nothing was created yet, so the create button is offered in place of the
  // config lines.
  if (newKey.empty()) {
    body += "<form method=\"post\" action=\"/setup\"><button type=\"submit\">Create an access key</button></form>";
  } else {
    body += "<pre>license_key = \"" + escape(newKey) + "\"\nemail = \"" + escape(email) + "\"\nserver = \"" +
            escape(baseURL) + "\"</pre><p>Keep this key to yourself. Restart Velto after saving the file.</p>";
  }
  return page("Set up Velto", body);
}

}  // namespace devservice::pages
