#!/usr/bin/env bash
# The npm package as its users get it: the tarball tools/build-web packed,
# installed offline into a scratch folder beside the test songs, then node's
# test runner there on the offline API (node.test.mjs), on a page in
# headless Chromium (browser.test.mjs), or on a page that embeds the show's
# element (show.test.mjs), each importing the package by name.
# usage: package_test.sh node|browser|show NATIVE_BIN_DIR BUILD_WEB_DIR
set -euo pipefail
kind=$1 bin=$(cd "$2" && pwd) web=$3
here=$(cd "$(dirname "$0")" && pwd)
tarball=$(echo "$(cd "$web" && pwd)"/tundra-player-*.tgz)
[ -f "$tarball" ] || { echo "FAIL: no package in $web (tools/build-web makes it)" >&2; exit 1; }
site=$(mktemp -d)
trap 'rm -rf "$site"' EXIT
cd "$site"
echo '{"name": "tundra-player-test", "private": true}' >package.json
npm install --offline --no-audit --no-fund --ignore-scripts --loglevel=error "$tarball" >/dev/null
"$bin/make-song" demo.xm
"$bin/make-song" --fixture fixture.xm
"$bin/write-test-songs" .
"$bin/write-format-songs" .
mv cut.xm early.xm # it ends early, and plays what it holds
"$bin/make-pictures" --fixture cards.dat
# Cut inside its header: refused however much of a cut song the player would play.
head -c 40 demo.xm >cut.xm
cp "$here"/*.mjs "$here"/types-check.mts "$here"/page/* .
TUNDRA_NATIVE_BIN=$bin TUNDRA_PACKAGE_SITE=$site \
  node --test --test-timeout=300000 "$kind.test.mjs"
