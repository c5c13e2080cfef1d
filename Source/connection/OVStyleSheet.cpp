/*
 * Keeps one downloaded stylesheet on disk and hands the engine the path of the file to read. At
 * start load() compares that file with the bundled one and falls back to the bundled one if
 * parsing fails. A reload runs in two steps: reload() resolves the current connection to an
 * address, then didResolve() downloads the text, stores it, parses it and restyles the key window.
 * The stored file is the link between the two paths, since what a reload writes is what the next
 * start finds.
 */
#include "Source/connection/OVStyleSheet.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Network/Connection.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Window.h"
#include "Source/connection/OVConnectionResolver.h"
#include "Source/connection/OVConnectionResolverHandle.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/connection/OVServerUIHooks.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/core/OVStyleClasses.h"

#include <cstdio>

namespace {

constexpr const char* kAlternativeName = "alternative-stylesheet";

std::string withExtension(const std::string& name) { return name + "." + ui::style::kStyleSheetExtension; }

}  // namespace

std::shared_ptr<OVStyleSheet> OVStyleSheet::instance()
{
    // The style classes are registered before the object exists, and load() comes through here
    // first, so they are known before it gives the engine a file. The static's initializer runs
    // once, so later calls register nothing again.
    static std::shared_ptr<OVStyleSheet> shared = [] {
        ovRegisterStyleClasses();
        return std::make_shared<OVStyleSheet>();
    }();
    return shared;
}

std::string OVStyleSheet::pathForAlternativeStylesheet() const
{
    return fnd::Paths::caches() + "/" + withExtension(kAlternativeName);
}

std::string OVStyleSheet::pathForBuiltInStylesheet()
{
    std::string path = fnd::Bundle::main().pathForResource(ui::style::kBuiltInStyleSheetName,
                                                           ui::style::kStyleSheetExtension);
    // When the lookup finds nothing the path is put together by hand, so callers get a full path
    // to try or to compare, though not a promise that the file exists.
    return path.empty() ? fnd::Bundle::main().resourcesPath() + "/" + withExtension(ui::style::kBuiltInStyleSheetName)
                        : path;
}

void OVStyleSheet::load()
{
    auto self = instance();
    const std::string alternative = self->pathForAlternativeStylesheet();
    if (!fnd::File::exists(alternative)) return;  // the engine reads the built-in one itself
    const std::string builtIn = pathForBuiltInStylesheet();
    std::string chosen = alternative;
    auto builtInDate = fnd::File::modificationDate(builtIn);
    auto alternativeDate = fnd::File::modificationDate(alternative);
    // The bundled file wins only when it is strictly newer, as after an application update: dates
    // 2000 against 1500 choose the bundled one, 2000 against 2000 keep the alternative. If either
    // date can't be read, the alternative is kept too.
    if (builtInDate && alternativeDate && builtInDate->secondsSince1970 > alternativeDate->secondsSince1970) {
        fnd::Console::log("Alternative stylesheet file too old. Ignoring");
        chosen = builtIn;
    }
    auto& styler = ui::style::Styler::defaultStyler();
    fnd::ErrorPtr error;
    if (styler.setFilePath(chosen, &error)) return;
    fnd::Console::log("Error parsing custom stylesheet: " + error->localizedDescription());
    // If the bundled file was already the choice, a second try would only parse the same file
    // again.
    if (chosen != alternative) return;
    fnd::Console::log("Parsing alternative stylesheet failed - Will try default stylesheet");
    if (!styler.setFilePath(builtIn, &error)) fnd::Console::log("Parsing default stylesheet failed as well");
}

void OVStyleSheet::reload()
{
    auto connection = OVServer::currentConnection();
    if (!connection) {
        ovAlertViewWithTitle(std::string("Error"), "Connect to a server in order to reload style sheet")->show();
        return;
    }
    // A second reload replaces the first one's resolution, so a single handle is enough. The
    // callbacks below drop it once the resolution has ended, and hold the object weakly so that a
    // pending one doesn't keep it alive.
    if (resolverHandle_) resolverHandle_->cancel();
    // A verified address: the text becomes the styling of every screen.
    std::weak_ptr<OVStyleSheet> weak = std::static_pointer_cast<OVStyleSheet>(shared_from_this());
    resolverHandle_ = OVConnectionResolver::resolveConnection(
        connection, 2,
        [weak](const std::shared_ptr<OVServerAddress>& address, bool) {
            auto self = weak.lock();
            if (!self) return;
            self->resolverHandle_.reset();
            if (address) self->didResolve(address->hostName(), address->port());
        },
        [weak](const fnd::ErrorPtr&) {
            if (auto self = weak.lock()) self->resolverHandle_.reset();
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->resolverHandle_.reset();
        });
}

void OVStyleSheet::didResolve(const std::string& host, int32_t port)
{
    // An IPv6 literal has colons of its own; the brackets keep the last colon of the URL as the
    // start of the port.
    std::string hostPart = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::string url = "http://" + hostPart + ":" + std::to_string(port) + "/styleSheet";
    fnd::ErrorPtr error;
    // The text comes back as the return value, so the caller waits here until it has arrived,
    // failed or timed out. The limit is 4 * 1024 * 1024 = 4194304 bytes.
    std::optional<std::string> text =
        net::loadText(url, &error, net::Request::kDefaultTimeoutInterval, kMaxStylesheetBytes);
    const std::string alternative = pathForAlternativeStylesheet();
    if (!text) {
        // This one file error is taken to mean an empty stylesheet and resets the stored one.
        // Other failures, such as an unreachable server, leave the stored file as it is.
        if (error && error->domain == fnd::kFileErrorDomain && error->code == fnd::kFileReadUnknownError) {
            ovAlertViewWithTitle(std::nullopt,
                                 "The server's style sheet file is empty. The server expects the style sheet in its "
                                 "application support folder, named \"" +
                                     withExtension(ui::style::kBuiltInStyleSheetName) + "\".")
                ->show();
            if (fnd::File::exists(alternative)) {
                // With the file gone, the next load() returns early and the engine reads the
                // bundled stylesheet. The styling on screen isn't touched here, hence the request
                // to restart.
                fnd::File::remove(alternative);
                ovAlertViewWithTitle(std::nullopt,
                                     "Current custom stylesheet was reset to default. Please restart application to apply")
                    ->show();
            }
            return;
        }
        ovAlertViewWithTitle(std::string("Error loading style sheet"),
                             error ? error->localizedDescription() : std::string())
            ->show();
        return;
    }
    // Written whole or not at all: a torn file would be read at the next start.
    std::string writeError;
    // The file is stored before it is parsed, because the engine reads from a path. A text that
    // fails to parse below stays on disk, and the next load() then falls back to the bundled file.
    if (!fnd::File::writeAtomically(alternative, *text, 0644, &writeError)) {
        ovAlertViewWithTitle(std::string("Error loading style sheet"), writeError)->show();
        return;
    }
    auto& styler = ui::style::Styler::defaultStyler();
    styler.setFilePath("");
    fnd::ErrorPtr parseError;
    if (!styler.setFilePath(alternative, &parseError)) {
        ovAlertViewWithTitle(std::string("Style Sheet Parsing Error"), parseError->localizedDescription())->show();
        return;
    }
    if (auto app = ui::Application::shared()) {
        if (auto window = app->keyWindow()) {
            // The tree is marked first, then restyled at once. Without a key window the new
            // stylesheet is still set, but nothing is restyled here.
            styler.markTreeForRestyling(*window);
            styler.restyleTreeNow(*window);
        }
    }
    if (auto& flash = OVServerUIHooks::shared().showFlashMessage) flash("Style sheet successfully applied");
}
