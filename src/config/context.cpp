/*
 * Assembles the application context from build-time constants. compiled_config fills a Config,
 * with main_window supplying its one window, and compiled_context pairs it with the package
 * information and keeps the result for the life of the process. Both build settings must be
 * defined as string literals, or compilation stops.
 */
#include "config/context.h"

#include <utility>

#include "base/no_destructor.h"

#ifndef BRELQ_IDENTIFIER
#error "BRELQ_IDENTIFIER must be defined by the build"
#endif
#ifndef BRELQ_START_URL
#error "BRELQ_START_URL must be defined by the build"
#endif

namespace brelq::config {

Context::Context(Config config, PackageInfo package_info)
    : config_(std::move(config)), package_info_(std::move(package_info)) {}

namespace {

WindowConfig main_window() {
    WindowConfig window;
    window.label = "main";
    // The build setting decides the kind of URL: "index.html" becomes an App path, while an http
    // or https address becomes External.
    window.url = classify_webview_url(BRELQ_START_URL);
    window.title = "BRELQ";
    window.width = 1280;
    window.height = 840;
    window.min_width = 900;
    window.min_height = 600;
    return window;
}

}  // namespace

Config compiled_config() {
    Config config;
    config.product_name = "BRELQ";
    // Separate from the text package_info.cpp parses, so changing one leaves the other as it was.
    config.version = "1.0.0";
    config.identifier = BRELQ_IDENTIFIER;
    config.windows.push_back(main_window());
    config.frontend_dist = "../dist";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"};
    return config;
}

const Context& compiled_context() {
    static const NoDestructor<Context> context(compiled_config(), compiled_package_info());
    return *context;
}

}  // namespace brelq::config
