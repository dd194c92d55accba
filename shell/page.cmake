# Builds the page into OUTDIR: `npm ci` first when node_modules is missing or older than the
# lock file, then `npm run build`. The build tree runs this under flock on package.json, so
# build trees that share one node_modules never install into it at the same time.
cmake_minimum_required(VERSION 3.25)

set(stamp "${FRONTEND}/node_modules/.package-lock.json")
if(NOT EXISTS "${stamp}" OR "${FRONTEND}/package-lock.json" IS_NEWER_THAN "${stamp}")
  message(STATUS "page: npm ci in ${FRONTEND}")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                  WORKING_DIRECTORY "${FRONTEND}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "page: npm ci failed (${rc}) in ${FRONTEND}")
  endif()
endif()

# The page shows the program's version (CMake's project()), handed to Vite here.
set(ENV{TB_VERSION} "${VERSION}")
execute_process(COMMAND "${NPM}" run build --silent -- --outDir "${OUTDIR}" --emptyOutDir --logLevel warn
                WORKING_DIRECTORY "${FRONTEND}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "page: npm run build failed (${rc}) in ${FRONTEND}")
endif()
if(NOT EXISTS "${OUTDIR}/index.html")
  message(FATAL_ERROR "page: the build left no index.html in ${OUTDIR}")
endif()
