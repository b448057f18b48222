# Shared by the scripts: the build folder of a configuration and how to configure it.
# ROVANA_SANITIZE=address|thread picks a sanitizer build; CI=true adds -Werror.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${ROVANA_JOBS:-$(nproc)}

configure_and_build() {
  local build_dir=$1; shift
  cmake -S "$root" -B "$build_dir" -G Ninja "$@" >/dev/null
  cmake --build "$build_dir" -j "$jobs"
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
