# Binary packages from the install rules: `cpack -G DEB` in the build folder
# makes a Debian package that installs under /usr.
set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VENDOR "Vellicor")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal emulator that explains the errors your shell prints")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://vellicor.com/quillon")
set(CPACK_PACKAGE_CONTACT "The Quillon developers <${QUILLON_SUPPORT_EMAIL}>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from dpkg-shlibdeps alone: the terminal library's package
# brings its colour schemes and keyboard layouts (qtermwidget5-data) itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a colour emoji font the panel's emoji show as empty boxes. qtkeychain
# reaches the desktop keyring (Secret Service) through libsecret, which it
# loads at run time, so dpkg-shlibdeps cannot see it; without it API keys go
# to KWallet where it runs, else stay in the settings file.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, libsecret-1-0")
# The long description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quillon runs your shell in tabs and split panes and watches what it prints.
When a command fails it recognises the error, asks the AI service of your
choice (local LM Studio or Ollama, or OpenAI, Anthropic, OpenRouter or Google
Gemini) to explain it, and shows the answer in a side panel. Suggested
commands become buttons that, after confirmation, run in the terminal.")

include(CPack)
