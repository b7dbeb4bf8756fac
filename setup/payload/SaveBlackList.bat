#!/bin/sh
# Keeps a copy of the Plumeris black list.
cd "$(dirname "$0")" || exit 1
cp -p blacklist.txt blacklist.sav
