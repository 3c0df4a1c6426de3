// Token secrets in the key ring: their entry names, moving secrets out of app.json at load.
#include "store/token_secrets.hpp"

#include <iostream>

#include "platform/secrets/secret_store.hpp"
#include "store/app_store.hpp"

namespace kelvra {

std::string token_user(const std::filesystem::path& folder, const std::string& id) {
  return "token:" + folder.string() + "#" + id;
}

void keep_token_secret(
    SecretStore& secrets, const std::filesystem::path& folder, const std::string& id, const std::string& secret) {
  secrets.set(kSecretService, token_user(folder, id), secret);
}

void drop_token_secret(SecretStore& secrets, const std::filesystem::path& folder, const std::string& id) {
  try {
    secrets.remove(kSecretService, token_user(folder, id));
  } catch (const std::exception&) {
  }
}

bool load_token_secrets(AppStore& store, const std::filesystem::path& folder, SecretStore& secrets) {
  bool moved = false;
  for (auto& t : store.tokens) {
    if (t.pending_secret) {
      t.secret = *t.pending_secret;
      try {
        keep_token_secret(secrets, folder, t.id, t.secret);
        t.pending_secret.reset();
        moved = true;
      } catch (const std::exception& e) {
        std::cerr << "[store] could not move the secret of token " << t.id << " into the key ring: " << e.what()
                  << "\n";
      }
      continue;
    }
    t.secret.clear();
    try {
      if (auto s = secrets.get(kSecretService, token_user(folder, t.id))) {
        t.secret = *s;
      } else if (auto old = secrets.get(kSecretService, t.id)) {
        // Entries of older versions were named by the bare id, which two
        // accounts could share: move it under this account's name.
        t.secret = *old;
        keep_token_secret(secrets, folder, t.id, *old);
        secrets.remove(kSecretService, t.id);
      }
    } catch (const std::exception&) {
      // Unreadable for this run: the token stays listed with an empty secret.
    }
  }
  return moved;
}

}  // namespace kelvra
