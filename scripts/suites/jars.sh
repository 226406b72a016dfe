#!/usr/bin/env bash
# The jars made beside rararu.jar: rararu-sources.jar holds the source of
# every class of rararu.jar (the generated Rararu.java too) and nothing
# else, and rararu-javadoc.jar a page for every class and the description of
# every native method of the catalog. Runs on the built tree given as $1;
# ends with one line "N passed, N failed".
set -uo pipefail
build=${1:-build}
. "$(dirname "$0")/../suite-lib.sh"

# The entries of a jar (a zip file), one a line.
entries() {
  python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$1"
}

classes=$(entries "$build/rararu.jar" | sed -n 's|^\([^$]*\)\.class$|\1|p' | sort)
if [ -z "$classes" ]; then
  echo "no class in $build/rararu.jar"
  echo "0 passed, 1 failed"
  exit 1
fi
count=$(wc -l <<<"$classes")

sources=$(entries "$build/rararu-sources.jar" | grep -v -e '/$' -e '^META-INF/' | sort)
diff <(sed 's|$|.java|' <<<"$classes") <(echo "$sources")
result $? "rararu-sources.jar: the $count sources of rararu.jar's classes, no other file"

pages=$(entries "$build/rararu-javadoc.jar" | sed -n 's|^\(pelora/.*\)\.html$|\1|p' \
  | grep -v -e '/package-' -e '/class-use/' | sort)
diff <(echo "$classes") <(echo "$pages")
result $? "rararu-javadoc.jar: a page for each of the $count classes"

# each native method of the catalog is described on Rararu's page as the
# call of its NPP function
wrappers=$(grep -v '^#' "$build/generated/catalog.txt" | cut -d'|' -f1 | sort)
described=$(python3 -c '
import re, sys, zipfile
page = zipfile.ZipFile(sys.argv[1]).read("pelora/tavic/Rararu.html").decode("utf-8")
for section in page.split("<section class=\"detail\" id=\"")[1:]:
    m = re.match(r"(nppi\w+)Native\(", section)
    if m and "<div class=\"block\">Calls NPP\x27s <code>" + m.group(1) + "</code>" in section:
        print(m.group(1))' "$build/rararu-javadoc.jar" | sort)
diff <(echo "$wrappers") <(echo "$described") >"$build/jars-described.diff"
rc=$?
head -5 "$build/jars-described.diff"
result $rc "rararu-javadoc.jar: each of the $(wc -l <<<"$wrappers") wrappers of the catalog described as its NPP call"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
