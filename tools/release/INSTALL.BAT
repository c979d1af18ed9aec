@echo off
rem INSTALL.BAT: puts the usage tools from this disk onto drive C:. Start it
rem from the disk's own drive (A: then INSTALL). The programs go to C:\H_MERV;
rem the system file C:\H_MERV.INF is written to name the data directory
rem C:\H_MERV\DATA, unless one is there already: the family's programs share
rem the data directory it names, and it is kept.
echo Installing the usage tools into C:\H_MERV ...
if not exist QUARVEN.COM goto notdisk
if not exist C:\H_MERV\NUL md C:\H_MERV
if not exist C:\H_MERV\NUL goto nodir
copy QUARVEN.COM C:\H_MERV > NUL
copy BRISDAL.COM C:\H_MERV > NUL
copy MORWINGE.COM C:\H_MERV > NUL
copy FOLDLOG.COM C:\H_MERV > NUL
copy README.TXT C:\H_MERV > NUL
echo QUARVEN, BRISDAL, MORWINGE and FOLDLOG copied.
if exist C:\H_MERV.INF goto keep
if not exist C:\H_MERV\DATA\NUL md C:\H_MERV\DATA
echo C:\H_MERV\DATA>C:\H_MERV.INF
echo C:\H_MERV.INF written: the data directory is C:\H_MERV\DATA.
goto done
:keep
echo C:\H_MERV.INF kept: its first line names the data directory.
:done
echo To log every start, add these two lines to C:\AUTOEXEC.BAT:
echo     C:\H_MERV\FOLDLOG
echo     C:\H_MERV\QUARVEN /Q
echo Installation done.
goto end
:notdisk
echo Start INSTALL from the drive of the disk: A: then INSTALL.
goto end
:nodir
echo Cannot make the directory C:\H_MERV.
:end
