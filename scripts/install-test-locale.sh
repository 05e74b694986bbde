#!/usr/bin/env bash
# Generates the de_DE.UTF-8 locale the test suite uses (it checks number
# formatting under a comma-decimal locale) when it is missing. Needs the
# locales package (scripts/install-deps.sh installs it); runs locale-gen as
# root, or through sudo otherwise. Building and running the shell need none of
# this: scripts/test.sh runs it, scripts/run.sh does not.
set -euo pipefail

test_locale=de_DE.UTF-8
locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8' && exit 0

. "$(dirname "$0")/as-root.sh"
use_root install-test-locale "generate the $test_locale locale"

echo "Generating the $test_locale locale" >&2
# Uncomments the line when present, adds it otherwise; running twice changes nothing.
if grep -q "^# *$test_locale UTF-8" /etc/locale.gen; then
  "${as_root[@]}" sed -i "s/^# *$test_locale UTF-8/$test_locale UTF-8/" /etc/locale.gen
elif ! grep -q "^$test_locale UTF-8" /etc/locale.gen; then
  echo "$test_locale UTF-8" | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
fi
"${as_root[@]}" locale-gen
