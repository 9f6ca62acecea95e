#!/bin/sh
# Installs the npm packages into the build tree (once) and runs the comparison; exits 77 (skipped)
# where node, npm or the registry is not there.
set -u
cli=$1 peers=$2 script=$3 share=${4:-1}
command -v node >/dev/null 2>&1 || { echo "node is not installed: skipped"; exit 77; }
if [ ! -f "$peers/node_modules/card-validator/package.json" ] || [ ! -f "$peers/node_modules/credit-card-type/package.json" ]; then
    command -v npm >/dev/null 2>&1 || { echo "npm is not installed: skipped"; exit 77; }
    mkdir -p "$peers"
    if ! npm install --prefix "$peers" --no-audit --no-fund --no-save credit-card-type@10.3.0 card-validator@10.0.4 >"$peers/npm.log" 2>&1; then
        echo "npm could not install the packages (see $peers/npm.log): skipped"
        exit 77
    fi
fi
exec node "$script" "$cli" "$peers" "$share"
