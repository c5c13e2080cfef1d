/*
 * Finds, stores and removes the credentials of each connection and runs the password prompt that
 * supplies new ones. A lookup takes the account name from user defaults, uses it to read the
 * keychain, and falls back to credentials held in memory. A prompt request opens an alert, joins
 * the open one or waits in a queue. Closing the alert with OK hashes the input and stores it or
 * clears the credentials; then the next queued prompt opens and the waiting blocks run. The mutex
 * covers user-name writes and the fallback map, while the prompt state relies on staying on the
 * main thread.
 */
#include "Source/connection/OVPasswordManager.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Security/Keychain.h"
#include "Platform/UI/Alert.h"
#include "Server/Foundation/PasswordDerivation.h"
#include "Source/connection/OVKeychainUtils.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/core/OVSharedInstance.h"

// Stops the build if the number in the header and the four-letter code ever drift apart, since
// items stored under one type would not be looked up under the other.
static_assert(kOVPasswordManagerKeychainType == sec::fourCharCode("conn"));

namespace {

OVSharedInstance<OVPasswordManager> gShared;

}  // namespace

std::shared_ptr<OVPasswordManager> OVPasswordManager::instance()
{
    return gShared.get();
}

void OVPasswordManager::resetForTesting()
{
    gShared.take();
    sec::Keychain::resetForTesting();
    OVKeychainUtils::resetCacheForTesting();
}

std::optional<std::string> OVPasswordManager::encryptPasword(const std::optional<std::string>& password,
                                                             const std::optional<std::string>& serverSalt) const
{
    using Orvane::Foundation::String;
    // No password and an empty password differ: only the first gives no hash, and callers take
    // that as a request to forget the credentials.
    if (!password) return std::nullopt;
    String hash = Orvane::Foundation::encryptPassword(String::fromCFString(*password));
    // The second stage takes the first stage's result as its input, so the order cannot be
    // swapped. Without a salt the first-stage hash is returned as it is.
    if (serverSalt) hash = Orvane::Foundation::encryptPassword(hash, String::fromCFString(*serverSalt));
    return hash.str();
}

std::optional<std::string> OVPasswordManager::userNameForConnectionId(
    const std::optional<std::string>& connectionId) const
{
    if (!connectionId) return std::nullopt;
    fnd::Value names = fnd::UserDefaults::standard().object(kOVConnectionUserNameKey);
    const fnd::Value& name = names[*connectionId];
    // A missing entry and one of another type both count as no stored name. A stored empty text is
    // returned as such, and credentialsForConnectionId() depends on that difference.
    if (!name.isString()) return std::nullopt;
    return name.asString();
}

void OVPasswordManager::setUserName(const std::optional<std::string>& userName,
                                    const std::optional<std::string>& connectionId)
{
    if (!connectionId) return;
    // The lock spans both read and write-back. Otherwise two threads storing names for different
    // connections could each start from the same dictionary, and the later write would lose the
    // earlier name.
    std::lock_guard lock(mutex_);
    auto& defaults = fnd::UserDefaults::standard();
    fnd::Value names = defaults.object(kOVConnectionUserNameKey);
    // With nothing usable stored yet, a new dictionary is started.
    if (!names.isDictionary()) names = fnd::Value::dictionary();
    if (userName)
        names[*connectionId] = fnd::Value(*userName);
    else
        names.remove(*connectionId);
    defaults.set(kOVConnectionUserNameKey, std::move(names));
}

std::shared_ptr<OVPasswordManagerCredentials> OVPasswordManager::credentialsForConnectionId(
    const std::optional<std::string>& connectionId, std::optional<bool> multiUserMode)
{
    std::optional<std::string> userName;
    // While this stays true, userName ends up with a value, which the dereference after the
    // keychain read relies on.
    bool lookUp = true;
    if (multiUserMode && !*multiUserMode) {
        userName = "";
    } else {
        userName = userNameForConnectionId(connectionId);
        if (!userName) {
            if (multiUserMode)
                lookUp = false;  // a multi-user server needs a user name: only the fallback can help
            else
                userName = "";
        }
    }
    if (lookUp) {
        auto password =
            OVKeychainUtils::getPasswordForUserName(userName, connectionId, kOVPasswordManagerKeychainType);
        if (password) {
            // The empty account name is only a storage key for servers without user names, so
            // callers get nullopt instead.
            std::optional<std::string> name = userName->empty() ? std::nullopt : userName;
            return std::make_shared<OVPasswordManagerCredentials>(std::move(name), *password);
        }
    }
    if (!connectionId) return nullptr;
    // Taken only now, so that the keychain read above does not hold up other threads.
    std::lock_guard lock(mutex_);
    auto it = fallbackCredentials_.find(*connectionId);
    return it == fallbackCredentials_.end() ? nullptr : it->second;
}

void OVPasswordManager::setFallbackCredentials(std::shared_ptr<OVPasswordManagerCredentials> credentials,
                                               const std::optional<std::string>& connectionId)
{
    if (!connectionId) return;
    std::lock_guard lock(mutex_);
    if (credentials)
        fallbackCredentials_[*connectionId] = std::move(credentials);
    else
        fallbackCredentials_.erase(*connectionId);
}

void OVPasswordManager::storeUserName(const std::optional<std::string>& userName, const std::string& passwordHash,
                                      const std::optional<std::string>& connectionId)
{
    // A missing name is saved as empty text, not removed. A later lookup then finds an entry and
    // reads the keychain under the same empty account.
    std::string name = userName.value_or("");
    setUserName(name, connectionId);
    OVKeychainUtils::storeUserName(name, passwordHash, connectionId, kOVPasswordManagerKeychainType, true);
}

void OVPasswordManager::removeCredentialsForConnectionId(const std::optional<std::string>& connectionId)
{
    // mutex_ is not recursive and the first and last of these calls lock it themselves, so it must
    // not be held here.
    setUserName(std::nullopt, connectionId);
    OVKeychainUtils::deleteItemsForServiceName(connectionId, kOVPasswordManagerKeychainType);
    setFallbackCredentials(nullptr, connectionId);
}

void OVPasswordManager::removeCredentialsForAllConnections()
{
    {
        // The inner scope releases the lock before the keychain is touched.
        std::lock_guard lock(mutex_);
        fnd::UserDefaults::standard().remove(kOVConnectionUserNameKey);
        fallbackCredentials_.clear();
    }
    OVKeychainUtils::deleteItemsOfType(kOVPasswordManagerKeychainType);
}

std::vector<std::string> OVPasswordManager::queuedPromptConnectionIds() const
{
    std::vector<std::string> ids;
    for (const auto& p : queuedPrompts_) ids.push_back(p.connectionId);
    return ids;
}

void OVPasswordManager::displayPasswordPromptForConnectionId(const std::optional<std::string>& connectionId,
                                                             const std::optional<std::string>& serverPasswordSalt,
                                                             bool multiUserMode, CloseBlock closeBlock)
{
    if (!fnd::RunLoop::isMainThread()) {
        // The strong reference keeps the manager alive until the main thread runs the block.
        auto self = std::static_pointer_cast<OVPasswordManager>(shared_from_this());
        fnd::RunLoop::main().perform([self, connectionId, serverPasswordSalt, multiUserMode, closeBlock] {
            self->displayPasswordPromptForConnectionId(connectionId, serverPasswordSalt, multiUserMode, closeBlock);
        });
        return;
    }
    if (!connectionId) {
        // No connection to ask for: the caller still gets its answer.
        if (closeBlock) closeBlock(true);
        return;
    }
    if (currentPromptConnectionId_) {
        if (*currentPromptConnectionId_ == *connectionId) {
            // Joins the open alert, whose salt and mode stay as they were when it opened.
            blocks_.push_back(std::move(closeBlock));
            return;
        }
        // Another connection's prompt is open: this request waits its turn (sharing a prompt
        // already waiting for the same connection) instead of being dropped unanswered.
        fnd::Console::log("Already displaying password prompt for different connection. Queued until it closes.");
        // With A open, requests for B, C and B leave two queue entries: B with two blocks, then C.
        for (auto& queued : queuedPrompts_) {
            if (queued.connectionId == *connectionId) {
                // The newest request carries the newest server information.
                queued.serverPasswordSalt = serverPasswordSalt;
                queued.multiUserMode = multiUserMode;
                queued.blocks.push_back(std::move(closeBlock));
                return;
            }
        }
        queuedPrompts_.push_back(QueuedPrompt{*connectionId, serverPasswordSalt, multiUserMode, {}});
        queuedPrompts_.back().blocks.push_back(std::move(closeBlock));
        return;
    }
    QueuedPrompt prompt{*connectionId, serverPasswordSalt, multiUserMode, {}};
    prompt.blocks.push_back(std::move(closeBlock));
    openPrompt(std::move(prompt));
}

void OVPasswordManager::openPrompt(QueuedPrompt prompt)
{
    // The state is in place before the alert is shown, because alertClosed() ignores a close when
    // no connection is set. The id is copied, as it is needed again below to fill in the user
    // name.
    currentPromptConnectionId_ = prompt.connectionId;
    currentPromptServerPasswordSalt_ = prompt.serverPasswordSalt;
    currentPromptMultiUserMode_ = prompt.multiUserMode;
    blocks_ = std::move(prompt.blocks);

    // The manager keeps the alert and the alert keeps these handlers, so a strong reference here
    // would form a cycle.
    std::weak_ptr<OVPasswordManager> weak = std::static_pointer_cast<OVPasswordManager>(shared_from_this());
    auto alert = ovAlertViewWithTitle(
        std::string("Authentication Required"), "Please enter password", std::string("Cancel"), {"OK"},
        [weak](int64_t) {
            if (auto self = weak.lock()) self->alertClosed(false);
        },
        [weak] {
            if (auto self = weak.lock()) self->alertClosed(true);
        });
    if (prompt.multiUserMode) {
        alert->setStyle(ui::Alert::Style::LoginAndPasswordInput);
        alert->textFieldAtIndex(0)->text = userNameForConnectionId(prompt.connectionId).value_or("");
    } else {
        alert->setStyle(ui::Alert::Style::SecureTextInput);
    }
    alertView_ = alert;
    alert->show();
}

void OVPasswordManager::alertClosed(bool cancelled)
{
    // Ignores a close with no prompt open, such as a second one for the same alert.
    if (!currentPromptConnectionId_) return;
    std::string connectionId = *currentPromptConnectionId_;
    // Cancel skips this block, so stored credentials stay as they were.
    if (!cancelled && alertView_) {
        std::optional<std::string> userName;
        std::optional<std::string> password;
        if (currentPromptMultiUserMode_) {
            // The field order is fixed by the alert style: user name at 0, password at 1. Text
            // from either field is passed on even when empty.
            const auto* nameField = alertView_->textFieldAtIndex(0);
            const auto* passwordField = alertView_->textFieldAtIndex(1);
            userName = nameField ? nameField->text : "";
            password = passwordField ? passwordField->text : "";
        } else {
            // An empty field is no password at all: the stored one is forgotten.
            const auto* field = alertView_->textFieldAtIndex(0);
            // userName stays unset in this mode, so the hash is stored under the empty account.
            if (field && !field->text.empty()) password = field->text;
        }
        auto hash = encryptPasword(password, currentPromptServerPasswordSalt_);
        if (hash)
            storeUserName(userName, *hash, connectionId);
        else
            removeCredentialsForConnectionId(connectionId);
    }

    // The blocks move to a local list because openPrompt() below replaces blocks_ with those of
    // the next prompt. The clear() is needed since a moved-from vector has no guaranteed content.
    auto blocks = std::move(blocks_);
    blocks_.clear();
    alertView_.reset();
    // Must be reset before any block runs; otherwise a new request for this connection would join
    // a prompt that has already closed.
    currentPromptConnectionId_.reset();
    currentPromptServerPasswordSalt_.reset();
    currentPromptMultiUserMode_ = false;

    // The next waiting connection gets its prompt before these blocks run, so a block that
    // asks again for its own connection waits behind it instead of jumping the queue.
    if (!queuedPrompts_.empty()) {
        QueuedPrompt next = std::move(queuedPrompts_.front());
        queuedPrompts_.pop_front();
        openPrompt(std::move(next));
    }
    // Runs last, so a block that looks up credentials finds the newly stored ones. If A had two
    // blocks and B was queued, OK on A stores A's hash, opens B's prompt, then calls both blocks
    // with false. Empty blocks are skipped.
    for (auto& block : blocks)
        if (block) block(cancelled);
}
