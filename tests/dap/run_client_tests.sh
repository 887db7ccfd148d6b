#!/usr/bin/env bash
# Runs the debug adapter sessions with the client VS Code's adapters test
# with, installed from the committed package-lock.json into a folder of the
# build. Skips (status 77) without node, npm, script(1) or the package.
#   run_client_tests.sh SOURCE_FOLDER WORK_FOLDER
set -uo pipefail
source_folder=$1
work=$2

for tool in node npm script; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
mkdir -p "$work"
cp "$source_folder/package.json" "$source_folder/package-lock.json" "$source_folder"/*.js "$work/"
cd "$work"
if [ ! -d node_modules/@vscode/debugadapter-testsupport ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  if ! npm ci --no-audit --no-fund --loglevel=error >npm.log 2>&1; then
    echo "SKIP: npm ci failed (no registry?), @vscode/debugadapter-testsupport is missing:"
    tail -n 5 npm.log
    exit 77
  fi
fi
exec node --test --test-reporter=spec session.test.js
