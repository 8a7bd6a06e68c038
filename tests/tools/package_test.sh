#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from the build tree into a folder of its
# own, unpacked with dpkg-deb into a temporary root, its programs run from there (the version
# and a fit of an example it carries), its files where Debian keeps them, its changelog at the
# project's version, and no error from lintian. Skipped where dpkg-deb or lintian is missing.
# Usage: package_test.sh PATH-TO-cpack BUILD-DIR VERSION
set -u
cpack=$1
build=$2
version=$3
for tool in dpkg-deb dpkg-shlibdeps lintian; do
    if ! command -v "$tool" > /dev/null; then
        echo "$tool is not installed: no package built or checked (scripts/install-deps installs it)"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

check() { # name, condition (0 = holds), file shown on failure
    if [ "$2" = 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $1"
        [ -n "${3:-}" ] && sed 's/^/  /' "$3" | head -20
    fi
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.txt" 2>&1
then
    echo "FAILED: cpack"
    cat "$work/cpack.txt"
    exit 1
fi
packages=("$work"/package/kurvalo_"$version"_*.deb)
check "one package, named kurvalo_${version}_ARCH.deb" \
    $([ ${#packages[@]} = 1 ] && [ -f "${packages[0]}" ]; echo $?) "$work/cpack.txt"
deb=${packages[0]}
root=$work/root
dpkg-deb -x "$deb" "$root"
check "dpkg-deb -x" $?

# The files the desktop, man and Debian look for.
for file in bin/kurvalo bin/kurvalo-batch libexec/kurvalo/kurvalo-batch-pictures \
    share/applications/kurvalo.desktop \
    share/icons/hicolor/scalable/apps/kurvalo.svg share/icons/hicolor/48x48/apps/kurvalo.png \
    share/icons/hicolor/256x256/apps/kurvalo.png share/metainfo/kurvalo.metainfo.xml \
    share/man/man1/kurvalo.1.gz share/man/man1/kurvalo-batch.1.gz \
    share/doc/kurvalo/copyright share/doc/kurvalo/changelog.gz \
    share/doc/kurvalo/examples/decay.txt; do
    check "usr/$file" $([ -f "$root/usr/$file" ]; echo $?)
done
check "the changelog's last entry is version $version" \
    $(zcat "$root/usr/share/doc/kurvalo/changelog.gz" | head -n 1 | grep -qF "kurvalo ($version)"; \
    echo $?)

# The installed batch tool: its version, and a fit of the example it carries.
"$root/usr/bin/kurvalo-batch" --version > "$work/out.txt" 2> "$work/err.txt"
check "kurvalo-batch --version" $([ $? = 0 ] && grep -qE "^kurvalo-batch ${version//./\\.}( |\$)" \
    "$work/out.txt"; echo $?) "$work/err.txt"
"$root/usr/bin/kurvalo-batch" --data "$root/usr/share/doc/kurvalo/examples/decay.txt" \
    --model "a * exp(-b * x) + c" --values "4 0.5 1" --converge > "$work/out.txt" 2> "$work/err.txt"
check "a fit of decay.txt" $([ $? = 0 ] && grep -qxF 'p1=      5.208127 +/-       0.019570; p= 1.1102E-16' \
    "$work/out.txt" && grep -qE '^Converged after [0-9]+ steps$' "$work/err.txt"; echo $?) \
    "$work/err.txt"
# The installed batch tool links no Qt library, and draws a picture through the program of
# its pictures in usr/libexec/kurvalo.
check "usr/bin/kurvalo-batch links no Qt library" \
    $(! ldd "$root/usr/bin/kurvalo-batch" | grep -qi libQt; echo $?)
"$root/usr/bin/kurvalo-batch" --data "$root/usr/share/doc/kurvalo/examples/decay.txt" \
    --model "a * exp(-b * x) + c" --values "4 0.5 1" --converge --graph-png "$work/decay.png" \
    > "$work/out.txt" 2> "$work/err.txt"
check "a picture of decay.txt" $([ $? = 0 ] && [ "$(head -c 4 "$work/decay.png" | tail -c 3)" = PNG ]; \
    echo $?) "$work/err.txt"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/kurvalo" --version \
    > "$work/out.txt" 2> "$work/err.txt"
check "kurvalo --version" $([ $? = 0 ] && grep -qE "^kurvalo ${version//./\\.}( |\$)" \
    "$work/out.txt"; echo $?) "$work/err.txt"

# lintian's errors fail the test; its warnings and notes are shown. It says on standard error
# that it runs as root, which is no finding. Status 2 is a failure of lintian itself.
lintian "$deb" > "$work/lintian.txt" 2> "$work/lintian-err.txt"
status=$?
check "lintian ran" $([ $status -le 1 ]; echo $?) "$work/lintian-err.txt"
grep -v '^E:' "$work/lintian.txt" | sed 's/^/lintian: /'
check "no lintian error" $(! grep -q '^E:' "$work/lintian.txt"; echo $?) "$work/lintian.txt"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
