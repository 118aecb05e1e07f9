# Runs one npm script in the page's folder: cmake -DNPM=<npm> -DDIR=<frontend folder> -DSCRIPT=<name> -P run_npm.cmake
# Fails with a clear message when the npm packages were never installed (scripts/npm-deps.sh installs them).
if(NOT EXISTS "${DIR}/node_modules")
  message(FATAL_ERROR "${DIR}/node_modules is missing: run scripts/npm-deps.sh (npm ci in frontend/) first")
endif()
execute_process(
  COMMAND "${NPM}" run --silent "${SCRIPT}"
  WORKING_DIRECTORY "${DIR}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm run ${SCRIPT} failed in ${DIR} (${result})")
endif()
