// The compiled-in configuration. This file alone carries the front-end location, so that
// development and test variants of the program differ in nothing else.

#include "app/context.hpp"

#ifndef VANTREL_FRONTEND_URL
#error "VANTREL_FRONTEND_URL must be defined by the build"
#endif

namespace app {

AppConfig compiled_config() {
    AppConfig config;
    config.product_name = "VANTREL Terminal";
    config.version = "0.0.1";
    config.identifier = "io.quorvane.terminal";

    shell::WindowRecord main;
    main.label = "main";
    main.create = true;
    main.url = shell::WebviewUrl::app("index.html");
    main.width = 1440.0;
    main.height = 900.0;
    main.minWidth = 1024.0;
    main.minHeight = 680.0;
    main.title = "VANTREL Terminal";
    config.app.windows.push_back(std::move(main));

    config.build.frontend_location = VANTREL_FRONTEND_URL;
    config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"};
    return config;
}

base::Result<AppContext> build_context() {
    return build_context_from(compiled_config());
}

}  // namespace app
