#!/usr/bin/env bash
# zeb opens libcurl at its first request (device/curl_lazy.cpp): the program
# must not need it at load time, or the thirty libraries behind it are
# mapped before the first frame. A libcurl call the shim does not cover
# brings the library back into the link; this names it.
set -u
zeb=${1:?usage: lazy_libcurl.sh BUILD_DIR}/zeb
command -v readelf >/dev/null || { echo "SKIP: no readelf"; exit 77; }
needed=$(readelf -d "$zeb" | grep NEEDED)
if grep -q libcurl <<<"$needed"; then
    echo "FAIL: zeb needs libcurl at load time; calls not covered by device/curl_lazy.cpp:"
    nm -u "$zeb" | grep -i ' curl_' || true
    exit 1
fi
echo "ok: libcurl is opened on first use (the refreshes of the e2e tests go through it)"
