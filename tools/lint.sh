#!/usr/bin/env bash
# Checks the tree's style and runs the static checks; exits 1 when any part finds something.
#
#   tools/lint.sh              every part
#   tools/lint.sh format tidy  only the parts named (format, tidy, shell, python, js)
#
# Parts:
#   format  clang-format (the committed .clang-format) on every C/C++ file
#   tidy    clang-tidy (the committed .clang-tidy) on the sources of app, base, bridge, glib,
#           shell, tools and url, in parallel, against build/debug's compile_commands.json
#   shell   shellcheck on every shell script
#   python  flake8 (the committed .flake8) on the Python of tests/, bench/ and tools/
#   js      eslint (tools/lint/) on bridge/js/ and the local web terminal's page
#
# The tools come from tools/install-deps.sh; eslint is installed by `npm ci` from
# tools/lint/package-lock.json into build/lint/ (once, then whenever the lock file changes).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

parts=("$@")
((${#parts[@]})) || parts=(format tidy shell python js)
jobs=$(nproc)
lint_dir=build/lint
failed=()

section() { printf '\n== %s\n' "$*"; }
# Every file of the tree, tracked or new, that is not ignored.
tree_files() { git ls-files --cached --others --exclude-standard -- "$@" | LC_ALL=C sort -u; }
existing() { while IFS= read -r f; do [[ -f "$f" ]] && printf '%s\n' "$f"; done; }

cxx_files() { tree_files '*.cpp' '*.hpp' '*.c' '*.h' | existing; }

lint_format() {
    section "clang-format"
    mapfile -t files < <(cxx_files)
    mapfile -t off < <(for f in "${files[@]}"; do
        clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || printf '%s\n' "$f"
    done)
    if ((${#off[@]})); then
        printf '%s differs from .clang-format\n' "${off[@]}"
        echo "to see the change: clang-format FILE | diff -u FILE -"
        echo "to fix:            clang-format -i ${off[*]}"
        return 1
    fi
    echo "${#files[@]} files formatted"
}

lint_tidy() {
    section "clang-tidy"
    if [[ ! -f build/debug/compile_commands.json ]]; then
        cmake --preset debug >/dev/null
    fi
    # One entry per source file: the program's variants compile app/main.cpp several times over
    # with nothing but the front-end location changed.
    mkdir -p "$lint_dir/tidy"
    python3 - "$root" build/debug/compile_commands.json "$lint_dir/tidy/compile_commands.json" <<'EOF'
import json, re, sys
root, source, target = sys.argv[1:]
own = re.compile(re.escape(root) + r"/(app|base|bridge|glib|shell|tools|url)/")
seen, entries = set(), []
for entry in json.load(open(source)):
    if own.match(entry["file"]) and entry["file"] not in seen:
        seen.add(entry["file"])
        entries.append(entry)
json.dump(entries, open(target, "w"), indent=1)
EOF
    local log="$lint_dir/tidy/clang-tidy.log"
    python3 - "$lint_dir/tidy/compile_commands.json" <<'EOF' |
import json, sys
for entry in json.load(open(sys.argv[1])):
    print(entry["file"])
EOF
        xargs -P "$jobs" -n 1 clang-tidy -p "$lint_dir/tidy" --quiet >"$log" 2>&1 || true
    local finding='^[^ ].*: (warning|error): |^Error while processing'
    local count
    count=$(grep -cE "$finding" "$log" || true)
    if ((count)); then
        grep -E -A3 "$finding" "$log" | grep -v 'warnings\? generated\.$' | sed "s|$root/||"
        echo "clang-tidy: $count findings above; fix them (or, where the code is right, mark the"
        echo "line with // NOLINT(check-name) and say why). Rerun: tools/lint.sh tidy"
        return 1
    fi
    echo "$(grep -c '"file"' "$lint_dir/tidy/compile_commands.json") files clean"
}

lint_shell() {
    section "shellcheck"
    mapfile -t files < <(tree_files | existing | while IFS= read -r f; do
        case "$f" in
        *.sh) printf '%s\n' "$f" ;;
        *.*) ;;
        *) head -c 64 "$f" | grep -qE '^#!.*\b(ba)?sh\b' && printf '%s\n' "$f" ;;
        esac
    done)
    if ! shellcheck --external-sources "${files[@]}"; then
        echo "shellcheck: fix the findings above (https://www.shellcheck.net/wiki/SCnnnn explains each)"
        return 1
    fi
    echo "${#files[@]} scripts clean"
}

lint_python() {
    section "flake8"
    mapfile -t files < <(tree_files 'tests/*.py' 'bench/*.py' 'tools/*.py' | existing)
    if ! flake8 "${files[@]}"; then
        echo "flake8: fix the findings above (settings in .flake8)"
        return 1
    fi
    echo "${#files[@]} files clean"
}

lint_js() {
    section "eslint"
    local npm_dir="$lint_dir/npm"
    if ! cmp -s tools/lint/package-lock.json "$npm_dir/package-lock.json" ||
        [[ ! -x "$npm_dir/node_modules/.bin/eslint" ]]; then
        mkdir -p "$npm_dir"
        cp tools/lint/package.json tools/lint/package-lock.json "$npm_dir/"
        npm ci --prefix "$npm_dir" --ignore-scripts --no-audit --no-fund --loglevel=error
    fi
    mapfile -t files < <(tree_files 'bridge/js/*.js' 'tools/dev-frontend/web/*.js' | existing)
    if ! NODE_PATH="$root/$npm_dir/node_modules" "$npm_dir/node_modules/.bin/eslint" \
        --config tools/lint/eslint.config.js --max-warnings 0 "${files[@]}"; then
        echo "eslint: fix the findings above (rules in tools/lint/eslint.config.js)"
        return 1
    fi
    echo "${#files[@]} files clean"
}

for part in "${parts[@]}"; do
    case "$part" in
    format | tidy | shell | python | js) "lint_$part" || failed+=("$part") ;;
    *)
        echo "lint.sh: unknown part '$part' (format, tidy, shell, python, js)" >&2
        exit 2
        ;;
    esac
done

echo
if ((${#failed[@]})); then
    echo "lint: FAILED: ${failed[*]}"
    exit 1
fi
echo "lint: clean (${parts[*]})"
