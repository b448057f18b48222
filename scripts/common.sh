# Shared by the scripts: the build folder of a configuration and how to configure it.
# ROVANA_SANITIZE=address|thread picks a sanitizer build; CI=true adds -Werror.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${ROVANA_JOBS:-$(nproc)}

# Configures only a folder not yet configured, or configured with other
# options; from then on ninja re-runs CMake itself when a CMakeLists.txt or a
# globbed folder changes.
configure_and_build() {
  local build_dir=$1; shift
  configured_with "$build_dir" "$@" || cmake -S "$root" -B "$build_dir" -G Ninja "$@" >/dev/null
  # ninja itself, not through cmake --build: one program less to start.
  (cd "$build_dir" && ninja -j "$jobs")
}

# True when BUILD_DIR has its build.ninja and a cache that holds every -DNAME=VALUE given.
configured_with() {
  local build_dir=$1 line option name; shift
  [[ -f "$build_dir/build.ninja" && -f "$build_dir/CMakeCache.txt" ]] || return 1
  local -A cached=()
  while IFS= read -r line; do
    [[ $line =~ ^([A-Za-z0-9_]+):[A-Z]+=(.*)$ ]] && cached[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  done <"$build_dir/CMakeCache.txt"
  for option; do
    [[ $option == -D?*=* ]] || return 1
    name=${option#-D}
    name=${name%%=*}
    name=${name%%:*}
    [[ -v "cached[$name]" && ${cached[$name]} == "${option#*=}" ]] || return 1
  done
}

default_build() {
  local sanitize=${ROVANA_SANITIZE:-}
  local werror=OFF
  [[ "${CI:-}" == "true" ]] && werror=ON
  build_dir="$root/build/${sanitize:-dev}"
  # Benchmarks are built too, and CTest runs each once in its smoke mode (label
  # bench-smoke), so that a change cannot break them unseen; only scripts/bench measures.
  configure_and_build "$build_dir" -DROVANA_SANITIZE="$sanitize" -DROVANA_WERROR="$werror" -DROVANA_BUILD_BENCH=ON "$@"
}

# Runs a command with a HOME, a TMPDIR and a runtime folder of its own, each
# empty at the start, and fails, listing what is there, when it leaves
# anything in them: the tests keep to folders of their own and leave nothing
# behind. The user's own home is never reachable through the environment, and
# other programs at work in the real $TMPDIR or $HOME cannot make it fail.
# Otherwise it returns the command's status.
run_with_empty_home() {
  local watched status=0 left
  # Short names: the tests' own folders nest inside, and a socket's path has room for 107 bytes.
  watched=$(mktemp -d "${TMPDIR:-/tmp}/rovana-run-XXXXXX")
  in_own_home "$watched" "$@" || status=$?
  left=$(cd "$watched" && find home tmp runtime -mindepth 1 | sort)
  if [[ -n "$left" ]]; then
    echo "The tests left these in \$HOME, \$TMPDIR or \$XDG_RUNTIME_DIR (all three empty before; kept in $watched):" >&2
    sed 's/^/  /' <<<"$left" >&2
    [[ $status -ne 0 ]] || status=1
  else
    rm -rf "$watched"
  fi
  return $status
}

# Runs a command with HOME, TMPDIR and XDG_RUNTIME_DIR made empty in FOLDER
# (home, tmp and runtime there): none of the user's own folders or settings is
# reachable through the environment, so each setting is at its default.
in_own_home() {
  local folder=$1; shift
  mkdir -m 0700 "$folder/home" "$folder/tmp" "$folder/runtime"
  env -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_DOCUMENTS_DIR \
    -u ROVANA_CONFIG_HOME -u ROVANA_PRIVATE_HOME \
    HOME="$folder/home" TMPDIR="$folder/tmp" XDG_RUNTIME_DIR="$folder/runtime" "$@"
}

# CTest names a skipped test, not why: each one's own reason (its first line
# after GoogleTest's "Skipped"), from the test log; then the counts, skipped
# apart from passed. Nothing where CTest ran no tests (a listing, its help).
say_skipped() {
  local summary=$1 log=$2 line total failed skipped
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$' "$summary" | tail -n 1) || return 0
  [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]] || return 0
  failed=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
  skipped=$(grep -c '^Skip regular expression found in output' "$log" || true)
  if [[ $skipped -gt 0 ]]; then
    echo "Why they were skipped:"
    awk '/^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); why = "" }
         /: Skipped$/ { getline why; if (why ~ /^\[  SKIPPED \]/) why = "" }
         /^Skip regular expression found in output/ { print "\t" name ": " (why == "" ? "(no reason given)" : why) }' "$log"
  fi
  echo "tests: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
}
