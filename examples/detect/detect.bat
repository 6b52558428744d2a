@echo off
rem SPDX-License-Identifier: MIT
rem The detection step of a deployment tool on Windows: does this PC need the firmware package
rem carried by the zerdix program? An inventory run writes nothing to any drive; its exit code
rem answers. Usage: detect.bat <zerdix program>
rem Prints one word and ends with 0 when the update is to be deployed here, 1 when it is not
rem needed, 2 when this PC cannot take it.
"%~1" /CHECK /RESULT=check.json >NUL 2>&1
set code=%ERRORLEVEL%
if "%code%"=="10" (echo needed& exit /b 0)
if "%code%"=="11" (echo up-to-date& exit /b 1)
if "%code%"=="12" (echo not-applicable& exit /b 1)
if "%code%"=="13" (echo cannot-run& exit /b 2)
echo unknown-%code%
exit /b 2
