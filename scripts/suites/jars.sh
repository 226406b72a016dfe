#!/usr/bin/env bash
# The jars: rararu.jar's public API is the one java/api.txt lists; its
# manifest names the module rararu, whatever the jar's file is called, and
# the project's version; its native methods keep NPP's parameter names.
# rararu-sources.jar holds the source of every class of rararu.jar (the
# generated Rararu.java too) and each package's description, and nothing
# else; rararu-javadoc.jar a page for every class, an overview, a
# description of every package and of every native method of the catalog.
# Runs on the built tree given as $1; ends with one line "N passed, N failed".
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
. "$top/scripts/suite-lib.sh"
jdk=/usr/lib/jvm/java-17-openjdk-amd64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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

packages=$(sed 's|/[^/]*$||' <<<"$classes" | sort -u)
sources=$(entries "$build/rararu-sources.jar" | grep -v -e '/$' -e '^META-INF/' | sort)
diff <({ sed 's|$|.java|' <<<"$classes"; sed 's|$|/package-info.java|' <<<"$packages"; } | sort) <(echo "$sources")
result $? "rararu-sources.jar: the $count sources of rararu.jar's classes and a package-info.java for each of its $(wc -l <<<"$packages") packages, no other file"

# The API: a change to it is made on purpose, with the listing.
if bash "$top/scripts/api.sh" "$build/rararu.jar" >"$work/api.txt"; then
  diff -u "$top/java/api.txt" "$work/api.txt" >"$build/jars-api.diff"
  rc=$?
else
  rc=1
fi
if [ "$rc" -ne 0 ]; then
  head -30 "$build/jars-api.diff"
  echo "   (the whole difference: $build/jars-api.diff; where the change is meant:"
  echo "    bash scripts/api.sh build/rararu.jar >java/api.txt)"
fi
result $rc "rararu.jar: its public API is the one java/api.txt lists ($(grep -c ' native ' "$work/api.txt") native methods)"

# The module's name and the version, also for a jar under another name.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
manifest=$(python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read("META-INF/MANIFEST.MF").decode())' \
  "$build/rararu.jar" | tr -d '\r')
cp "$build/rararu.jar" "$work/rararu-native-1.0.jar"
described=$("$jdk/bin/jar" --describe-module --file "$work/rararu-native-1.0.jar" 2>&1)
[ -n "$version" ] && grep -qx "Implementation-Version: $version" <<<"$manifest" \
  && grep -qx "Automatic-Module-Name: rararu" <<<"$manifest" \
  && grep -qE '^rararu@[^ ]* automatic$' <<<"$described"
rc=$?
[ "$rc" -eq 0 ] || { echo "$manifest"; echo "$described"; }
result $rc "rararu.jar: its manifest names the module rararu (also as rararu-native-1.0.jar) and the version ${version:-(none in CMakeCache.txt)}"

# Each native method's parameters under the names of the catalog, in order.
"$jdk/bin/javap" -v -cp "$build/rararu.jar" pelora.tavic.Rararu >"$work/javap.txt" 2>&1
python3 - "$build/generated/catalog.txt" "$work/javap.txt" <<'PY'
import re, sys
want = {}
for line in open(sys.argv[1]):
    if not line.startswith("#"):
        f = line.split("|")
        want[f[0] + "Native"] = [p.split(":")[0] for p in f[3].split(";") if p]
got, method, names = {}, None, None
for line in open(sys.argv[2]):
    m = re.match(r"  public static native \S+ (\w+)\(", line)
    if m:
        method, names = m.group(1), None
        got[method] = []
    elif method and line.strip() == "MethodParameters:":
        names = got[method]
    elif names is not None and re.match(r"      \w+\s*$", line):
        names.append(line.split()[0])
    elif line.strip() == "":
        method, names = None, None
bad = [m for m in want if got.get(m) != want[m]]
for m in bad[:5]:
    print(f"   {m}: {got.get(m)} where the catalog has {want[m]}")
print(f"   {len(want) - len(bad)} of {len(want)} native methods name their parameters as the catalog does")
sys.exit(1 if bad or not want else 0)
PY
result $? "rararu.jar: each wrapper's native method keeps NPP's parameter names (MethodParameters)"

pages=$(entries "$build/rararu-javadoc.jar" | sed -n 's|^\(pelora/.*\)\.html$|\1|p' \
  | grep -v -e '/package-' -e '/class-use/' | sort)
diff <(echo "$classes") <(echo "$pages")
result $? "rararu-javadoc.jar: a page for each of the $count classes"

# the overview, and a description of each package in the index's table
python3 - "$build/rararu-javadoc.jar" $packages <<'PY'
import re, sys, zipfile
page = zipfile.ZipFile(sys.argv[1]).read("index.html").decode("utf-8")
bad = []
table = page.find('id="all-packages-table"')
if table < 0 or not re.search(r'<div class="block">\s*\S', page[:table]):
    bad.append("no overview")
for p in sys.argv[2:]:
    name = p.replace("/", ".")
    m = re.search(r'>' + re.escape(name) + r'</a></div>\s*<div class="col-last[^"]*">\s*<div class="block">\s*\S', page)
    if not m:
        bad.append("no description of " + name)
print("   " + (", ".join(bad) or "an overview and " + str(len(sys.argv) - 2) + " package descriptions"))
sys.exit(1 if bad else 0)
PY
result $? "rararu-javadoc.jar: the overview and a description of each package"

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
