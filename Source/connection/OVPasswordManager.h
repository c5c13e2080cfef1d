#pragma once
// Credentials per saved connection: the user name in user defaults ("connectionUserName", a
// dictionary from connection id to user name), the password hash the server expects in the
// keychain (service and label = connection id, account = user name, type 'conn'), temporary
// in-memory fallback credentials, and the one password prompt.
//
// The client never keeps a password as typed: only its two-stage hash. Neither the hash nor
// the typed text is ever logged.
//
// The prompt is shared: requests for the connection whose prompt is open wait for it;
// requests for another connection wait in turn and get their own prompt once the open one
// closes. Every close block is called exactly once, with the cancelled flag of the prompt it
// waited for.

#include "Platform/Foundation/Object.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class Alert;
}

// The keychain type of connection passwords: the four-character code "conn".
constexpr uint32_t kOVPasswordManagerKeychainType = 0x636F6E6E;
// User-defaults key of the stored user names.
constexpr const char* kOVConnectionUserNameKey = "connectionUserName";

class OVPasswordManagerCredentials : public fnd::Object {
public:
    OVPasswordManagerCredentials() = default;
    OVPasswordManagerCredentials(std::optional<std::string> userName, std::string password)
        : userName_(std::move(userName)), password_(std::move(password))
    {
    }
    const char* className() const override { return "OVPasswordManagerCredentials"; }

    // nullopt when there is none.
    const std::optional<std::string>& userName() const { return userName_; }
    void setUserName(std::optional<std::string> userName) { userName_ = std::move(userName); }
    // The password hash.
    const std::string& password() const { return password_; }
    void setPassword(std::string password) { password_ = std::move(password); }

private:
    std::optional<std::string> userName_;
    std::string password_;
};

class OVPasswordManager : public fnd::Object {
public:
    using CloseBlock = std::function<void(bool cancelled)>;

    static std::shared_ptr<OVPasswordManager> instance();
    // Drops the shared manager (its fallback credentials and prompt state; waiting close
    // blocks are not called), empties the keychain read cache and lets the keychain read the
    // store of the current home again.
    static void resetForTesting();

    const char* className() const override { return "OVPasswordManager"; }

    // The hash the server expects: nullopt without a password; else the first stage of the
    // derivation, and with a salt the second stage over it. Runs on the caller's thread
    // (the first stage is 10000 iterations).
    std::optional<std::string> encryptPasword(const std::optional<std::string>& password,
                                              const std::optional<std::string>& serverSalt) const;

    // The stored user name (the empty text included), or nullopt.
    std::optional<std::string> userNameForConnectionId(const std::optional<std::string>& connectionId) const;
    // Nothing without an id; a missing name removes the entry.
    void setUserName(const std::optional<std::string>& userName, const std::optional<std::string>& connectionId);

    // `multiUserMode` nullopt: not known. Mode false: the account is the empty text. Otherwise
    // the stored user name; without one, a known mode (true) goes straight to the fallback,
    // an unknown one uses the empty text. A keychain password found gives credentials whose
    // user name is nullopt for the empty text; else the fallback credentials, or nullptr.
    std::shared_ptr<OVPasswordManagerCredentials> credentialsForConnectionId(
        const std::optional<std::string>& connectionId, std::optional<bool> multiUserMode);

    // In-memory credentials used when nothing is stored for the connection; nullptr removes.
    void setFallbackCredentials(std::shared_ptr<OVPasswordManagerCredentials> credentials,
                                const std::optional<std::string>& connectionId);

    // A missing user name is the empty text; the user name is stored in user defaults and
    // the hash in the keychain under it (an existing item is updated).
    void storeUserName(const std::optional<std::string>& userName, const std::string& passwordHash,
                       const std::optional<std::string>& connectionId);

    // The stored user name, every keychain item and the fallback credentials of one
    // connection, or of all.
    void removeCredentialsForConnectionId(const std::optional<std::string>& connectionId);
    void removeCredentialsForAllConnections();

    // Asks the user for the password of the connection ("Authentication Required"): in
    // multi-user mode with a user-name field filled with the stored name and a secure password
    // field, otherwise with one secure field. OK stores the new hash (made with the salt), or
    // removes the credentials when no password was given; then every waiting close block runs
    // with the cancelled flag. Called off the main thread it moves there first. A request
    // without a connection id is answered at once as cancelled.
    void displayPasswordPromptForConnectionId(const std::optional<std::string>& connectionId,
                                              const std::optional<std::string>& serverPasswordSalt,
                                              bool multiUserMode, CloseBlock closeBlock);
    // The open prompt's completion (OK: false, Cancel: true). Main thread.
    void alertClosed(bool cancelled);

    // The open prompt (main thread): its connection (nullopt when none is open), salt, mode
    // and alert.
    std::optional<std::string> currentPromptConnectionId() const { return currentPromptConnectionId_; }
    std::optional<std::string> currentPromptServerPasswordSalt() const { return currentPromptServerPasswordSalt_; }
    bool currentPromptMultiUserMode() const { return currentPromptMultiUserMode_; }
    std::shared_ptr<ui::Alert> alertView() const { return alertView_; }
    // Close blocks waiting for the open prompt.
    size_t numberOfWaitingBlocks() const { return blocks_.size(); }
    // Connections whose prompts wait for the open one to close, in turn.
    std::vector<std::string> queuedPromptConnectionIds() const;

    OVPasswordManager() = default;

private:
    struct QueuedPrompt {
        std::string connectionId;
        std::optional<std::string> serverPasswordSalt;
        bool multiUserMode = false;
        std::vector<CloseBlock> blocks;
    };

    void openPrompt(QueuedPrompt prompt);  // main thread, no prompt open

    // Guards the user-name dictionary's read-modify-write and the fallback credentials.
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<OVPasswordManagerCredentials>> fallbackCredentials_;

    // Prompt state: main thread only.
    std::optional<std::string> currentPromptConnectionId_;
    std::optional<std::string> currentPromptServerPasswordSalt_;
    bool currentPromptMultiUserMode_ = false;
    std::shared_ptr<ui::Alert> alertView_;
    std::vector<CloseBlock> blocks_;
    std::deque<QueuedPrompt> queuedPrompts_;
};
