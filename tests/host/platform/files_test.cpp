// DOS names, paths and file services of the host backend: what DOS sees of a
// host directory, the drive as a boundary, current directories, handles,
// attributes and the drive that is not ready.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "host_fixture.h"

namespace {

using Files = HostMachine;

std::string GetXattr(const std::string& path) {
    char v[64];
    ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", v, sizeof v);
    return n < 0 ? "" : std::string(v, size_t(n));
}

TEST_F(Files, HostNamesSeenAsDosNames) {
    // host name -> shown (upper-cased valid 8.3 names only)
    for (const char* n : {"readme.txt", "Mixed.Txt", "NOEXT", "ok_(1).~x", "a-b!#$%.{}@",
                          "toolongname.txt", "name.text", "a.b.c", ".profile", "name.", "with space",
                          "caf\xc3\xa9.txt", "x+y.txt", "semi;.txt", "brack[1]"})
        tmp.Write(std::string("c/") + n, n);
    tmp.Write("c/DUP.TXT", "upper");
    tmp.Write("c/dup.txt", "lower");
    EXPECT_EQ(List("*.*", 0x37), (std::vector<std::string>{"A-B!#$%.{}@", "DUP.TXT", "MIXED.TXT",
                                                           "NOEXT", "OK_(1).~X", "README.TXT"}));
    // Of two host names for one DOS name, the first in byte order is the one.
    EXPECT_EQ(ReadDos("dup.txt"), "upper");
}

TEST_F(Files, LookupIgnoresCaseAndCutsLongParts) {
    tmp.Write("c/ReadMe.Txt", "hello");
    tmp.Write("c/Sub Dir/x", "");  // no DOS name: invisible, also as a directory
    tmp.MakeDir("c/Docs");
    tmp.Write("c/Docs/Note.txt", "note");
    EXPECT_EQ(ReadDos("readme.txt"), "hello");
    EXPECT_EQ(ReadDos("C:\\README.TXT"), "hello");
    EXPECT_EQ(ReadDos("README.TXTX"), "hello");     // DOS cuts the extension to 3
    EXPECT_EQ(ReadDos("READMEXXXX.TXT"), "#2");     // ... and the name to 8: READMEXX.TXT
    EXPECT_EQ(ReadDos("docs\\NOTE.TXT"), "note");
    EXPECT_EQ(ReadDos("DOCS/note.txt"), "note");    // DOS takes "/" as a separator too
    EXPECT_EQ(ReadDos("SUB DIR\\X"), "#3");
    EXPECT_EQ(ReadDos("DOCS"), "#5");               // a directory is not opened
    EXPECT_EQ(ReadDos("READ?E.TXT"), "#2");         // no wildcards in an open
    // Blanks at the end of a name or extension are DOS's padding; inside a
    // name they are not allowed.
    EXPECT_EQ(ReadDos("README  .TXT  "), "hello");
    EXPECT_EQ(ReadDos("C:\\DOCS  \\NOTE.TXT"), "note");
    EXPECT_EQ(ReadDos("READ ME.TXT"), "#2");
    EXPECT_EQ(ReadDos("   "), "#2");
}

// The drive's directory is the whole world of a DOS path: ".." stops at its
// root, host paths are DOS paths inside it, and symbolic links lead only
// where the drive reaches.
TEST_F(Files, HostilePathsStayInsideTheDrive) {
    tmp.Write("secret.txt", "SECRET");
    tmp.Write("c/SECRET.TXT", "INSIDE");
    tmp.MakeDir("c/SUB");
    ASSERT_EQ(symlink("../secret.txt", (tmp / "c/OUTLINK.TXT").c_str()), 0);
    ASSERT_EQ(symlink(tmp.path().c_str(), (tmp / "c/OUTDIR").c_str()), 0);
    ASSERT_EQ(symlink("OUTDIR", (tmp / "c/HOP").c_str()), 0);
    ASSERT_EQ(symlink("SECRET.TXT", (tmp / "c/INLINK.TXT").c_str()), 0);
    ASSERT_EQ(symlink("SUB", (tmp / "c/INDIR").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (tmp / "c/DANGLING.TXT").c_str()), 0);
    ASSERT_EQ(symlink((tmp / "c/SECRET.TXT").c_str(), (tmp / "c/ABSIN.TXT").c_str()), 0);
    // A sibling whose path starts as the drive's does: a link to
    // c2/SECRET.TXT leads out of the drive, never to the drive's 2\SECRET.TXT.
    tmp.Write("c2/SECRET.TXT", "NEXT DOOR");
    tmp.Write("c/2/SECRET.TXT", "IN 2");
    ASSERT_EQ(symlink((tmp / "c2/SECRET.TXT").c_str(), (tmp / "c/PREFIX.TXT").c_str()), 0);
    ASSERT_EQ(symlink("LOOP.TXT", (tmp / "c/LOOP.TXT").c_str()), 0);
    ASSERT_EQ(symlink(".", (tmp / "c/HERE").c_str()), 0);
    ASSERT_EQ(symlink("..", (tmp / "c/UP").c_str()), 0);

    struct { std::string path; std::string result; } cases[] = {
        {"..\\SECRET.TXT", "INSIDE"},
        {"..\\..\\..\\..\\..\\SECRET.TXT", "INSIDE"},
        {"C:..\\..\\secret.txt", "INSIDE"},
        {"\\..\\SECRET.TXT", "INSIDE"},
        {"/../secret.txt", "INSIDE"},
        {"SUB\\..\\..\\SECRET.TXT", "INSIDE"},
        {"INDIR\\..\\SECRET.TXT", "INSIDE"},  // ".." goes back the DOS way, not the host's
        {"OUTDIR\\..\\SECRET.TXT", "INSIDE"},
        {tmp / "secret.txt", "#3"},           // a host path is a DOS path on C:
        {"OUTLINK.TXT", "#2"},
        {"OUTDIR\\SECRET.TXT", "#3"},
        {"HOP\\SECRET.TXT", "#3"},
        {"DANGLING.TXT", "#2"},
        {"INLINK.TXT", "INSIDE"},
        {"ABSIN.TXT", "INSIDE"},
        {"PREFIX.TXT", "#2"},
        {"2\\SECRET.TXT", "IN 2"},
        {"LOOP.TXT", "#2"},
        {"HERE\\HERE\\SECRET.TXT", "INSIDE"},
        {"UP\\SECRET.TXT", "#3"},
        {std::string(100, 'A') + "\\..\\" + std::string(100, 'B'), "#3"},
        {std::string("SE\0CRET.TXT", 11), "#2"},  // a DOS string ends at its NUL
        {"...", "#2"},
        {"SUB:\\SECRET.TXT", "#3"},
        {"Z:\\SECRET.TXT", "#3"},
        {"C:\\SECRET.TXT\\", "#3"},  // a file is no directory
    };
    for (const auto& c : cases) EXPECT_EQ(ReadDos(c.path.c_str()), c.result) << c.path;

    // HERE leads back to the directory listed: paths go through it, listings leave it out.
    EXPECT_EQ(List("*.*", 0x37),
              (std::vector<std::string>{"2", "ABSIN.TXT", "INDIR", "INLINK.TXT", "SECRET.TXT", "SUB"}));
    uint16_t h;
    EXPECT_EQ(DosCreate("OUTLINK.TXT", 0, &h), kDosAccessDenied);  // never written through
    EXPECT_EQ(DosDelete("OUTLINK.TXT"), kDosFileNotFound);
    EXPECT_EQ(DosRename("SECRET.TXT", "..\\..\\MOVED.TXT"), kDosOk);
    EXPECT_EQ(DosMakeDir("..\\NEWDIR"), kDosOk);
    EXPECT_EQ(DosChangeDir("..\\..\\.."), kDosOk);
    EXPECT_EQ(DosChangeDir("OUTDIR"), kDosPathNotFound);
    EXPECT_EQ(List("OUTDIR\\*.*", 0x37), std::vector<std::string>{"#3"});
    EXPECT_EQ(tmp.Read("secret.txt"), "SECRET");
    EXPECT_EQ(tmp.Read("c/MOVED.TXT"), "INSIDE");
    EXPECT_TRUE(access((tmp / "c/NEWDIR").c_str(), F_OK) == 0);
    EXPECT_FALSE(access((tmp / "NEWDIR").c_str(), F_OK) == 0);
}

// A file with a second host name (a hard link, here to a file outside the
// drive and to one inside it) is read as any file but never written: a DOS
// disk has no such file. Create and the opens that write answer access
// denied, and both names keep their bytes.
TEST_F(Files, FilesWithTwoNamesAreNeverWritten) {
    tmp.Write("elsewhere.txt", "OUTSIDE");
    tmp.Write("c/INSIDE.TXT", "INSIDE");
    ASSERT_EQ(0, link((tmp / "elsewhere.txt").c_str(), (tmp / "c/OUT.TXT").c_str()));
    ASSERT_EQ(0, link((tmp / "c/INSIDE.TXT").c_str(), (tmp / "c/IN.TXT").c_str()));
    for (const char* name : {"OUT.TXT", "IN.TXT", "INSIDE.TXT"}) {
        SCOPED_TRACE(name);
        uint16_t h;
        EXPECT_EQ(kDosAccessDenied, DosCreate(name, 0, &h));
        EXPECT_EQ(kDosAccessDenied, DosOpen(name, kOpenWrite, &h));
        EXPECT_EQ(kDosAccessDenied, DosOpen(name, kOpenReadWrite, &h));
    }
    EXPECT_EQ("OUTSIDE", ReadDos("OUT.TXT"));
    EXPECT_EQ("INSIDE", ReadDos("IN.TXT"));
    EXPECT_EQ("OUTSIDE", tmp.Read("elsewhere.txt"));
    EXPECT_EQ("INSIDE", tmp.Read("c/INSIDE.TXT"));
    // One name again: an ordinary file.
    ASSERT_EQ(kDosOk, DosDelete("IN.TXT"));
    uint16_t h;
    ASSERT_EQ(kDosOk, DosCreate("INSIDE.TXT", 0, &h));
    (void)DosClose(h);  // not what this checks
}

// A listing leaves out a symbolic link that leads back to a directory the
// walk came through: the listed directory, one above it, or one on its DOS
// path (through another link). A link to any other directory is listed;
// paths go through every link that stays inside the drive.
TEST_F(Files, ListingsLeaveOutLinksBack) {
    tmp.MakeDir("c/BIN/DEEP");
    tmp.MakeDir("c/B");
    tmp.MakeDir("c/A");
    tmp.Write("c/BIN/A.COM", "a");
    ASSERT_EQ(0, symlink("..", (tmp / "c/BIN/UP").c_str()));
    ASSERT_EQ(0, symlink("../..", (tmp / "c/BIN/DEEP/TOP").c_str()));
    ASSERT_EQ(0, symlink(".", (tmp / "c/BIN/DEEP/SELF").c_str()));
    ASSERT_EQ(0, symlink("../../BIN", (tmp / "c/BIN/DEEP/BINLINK").c_str()));
    ASSERT_EQ(0, symlink("../B", (tmp / "c/A/TOB").c_str()));   // a sibling: listed
    ASSERT_EQ(0, symlink("../A", (tmp / "c/B/TOA").c_str()));   // listed in B, not under A\TOB
    ASSERT_EQ(0, symlink("/", (tmp / "c/BIN/ROOT").c_str()));  // leads out: invisible anyway
    struct Case {
        const char* spec;
        std::vector<std::string> names;
    } cases[] = {
        {"BIN\\*.*", {".", "..", "A.COM", "DEEP"}},
        {"BIN\\DEEP\\*.*", {".", ".."}},
        {"A\\*.*", {".", "..", "TOB"}},
        {"B\\*.*", {".", "..", "TOA"}},
        {"A\\TOB\\*.*", {".", ".."}},
        {"B\\TOA\\*.*", {".", ".."}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.names, List(c.spec, 0x37)) << c.spec;
    EXPECT_EQ("a", ReadDos("BIN\\UP\\BIN\\A.COM"));
    EXPECT_EQ("a", ReadDos("BIN\\DEEP\\BINLINK\\A.COM"));
}

TEST_F(Files, EveryDriveKeepsItsCurrentDirectory) {
    tmp.MakeDir("c/ONE/TWO");
    tmp.MakeDir("d/DEEP");
    Restart({{"DOSDRIVE_C", tmp / "c"}, {"DOSDRIVE_D", tmp / "d"}});
    char path[64];
    EXPECT_EQ(DosCurrentDisk(), 2);
    EXPECT_EQ(DosChangeDir("ONE\\TWO"), kDosOk);
    EXPECT_EQ(DosChangeDir("D:DEEP"), kDosOk);  // D:'s directory, C: stays current
    EXPECT_EQ(DosCurrentDisk(), 2);
    ASSERT_EQ(DosGetCurrentDir(0, path), kDosOk);
    EXPECT_STREQ(path, "ONE\\TWO");
    ASSERT_EQ(DosGetCurrentDir(4, path), kDosOk);
    EXPECT_STREQ(path, "DEEP");
    DosSelectDisk(3);
    EXPECT_EQ(DosCurrentDisk(), 3);
    ASSERT_EQ(DosGetCurrentDir(0, path), kDosOk);
    EXPECT_STREQ(path, "DEEP");
    DosSelectDisk(5);  // F: is no drive: nothing changes
    EXPECT_EQ(DosCurrentDisk(), 3);
    EXPECT_EQ(DosGetCurrentDir(6, path), kDosInvalidDrive);
    DosSelectDisk(2);
    EXPECT_EQ(DosChangeDir(".."), kDosOk);
    ASSERT_EQ(DosGetCurrentDir(3, path), kDosOk);
    EXPECT_STREQ(path, "ONE");
    EXPECT_EQ(DosChangeDir("..\\..\\.."), kDosOk);
    ASSERT_EQ(DosGetCurrentDir(3, path), kDosOk);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(DosChangeDir("NOWHERE"), kDosPathNotFound);
    EXPECT_EQ(DosChangeDir(""), kDosPathNotFound);
    EXPECT_EQ(DosChangeDir("\\"), kDosOk);
}

TEST_F(Files, CurrentDirectoryFitsDosBuffer) {
    // 63 characters after the root backslash are DOS's limit (AH=47h's 64 bytes).
    std::string dir;
    for (int i = 0; i < 6; ++i) dir += std::string(8, char('A' + i)) + "\\";
    dir += "GGGGGGG";  // 61 characters
    std::string host = dir;
    for (char& ch : host) ch = ch == '\\' ? '/' : ch;
    tmp.MakeDir("c/" + host + "/X");
    tmp.MakeDir("c/" + host + "/XY");
    EXPECT_EQ(DosChangeDir(("\\" + dir + "\\X").c_str()), kDosOk);
    EXPECT_EQ(DosChangeDir(("\\" + dir + "\\XY").c_str()), kDosPathNotFound);
    EXPECT_EQ(DosMakeDir(("\\" + dir + "\\Z").c_str()), kDosOk);
    EXPECT_EQ(DosMakeDir(("\\" + dir + "\\ZZ").c_str()), kDosPathNotFound);
}

TEST_F(Files, CreateWriteSeekReadTruncate) {
    uint16_t h, done;
    uint32_t pos;
    ASSERT_EQ(DosCreate("NEW.DAT", 0, &h), kDosOk);
    EXPECT_EQ(h, 5);  // the first handle after the five standard ones
    EXPECT_EQ(DosWrite(h, "0123456789", 10, &done), kDosOk);
    EXPECT_EQ(done, 10);
    EXPECT_EQ(DosSeek(h, kSeekSet, 4, &pos), kDosOk);
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(DosWrite(h, "", 0, &done), kDosOk);  // count 0: the file ends here
    EXPECT_EQ(DosSeek(h, kSeekEnd, 0, &pos), kDosOk);
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(DosSeek(h, kSeekCur, -2, &pos), kDosOk);
    EXPECT_EQ(pos, 2u);
    char buf[8];
    EXPECT_EQ(DosRead(h, buf, 8, &done), kDosOk);
    EXPECT_EQ(std::string(buf, done), "23");
    EXPECT_EQ(DosRead(h, buf, 8, &done), kDosOk);
    EXPECT_EQ(done, 0);
    // A read at a place moves the pointer there and past what it read.
    EXPECT_EQ(DosReadAt(h, 1, buf, 2, &done), kDosOk);
    EXPECT_EQ(std::string(buf, done), "12");
    EXPECT_EQ(DosRead(h, buf, 8, &done), kDosOk);
    EXPECT_EQ(std::string(buf, done), "3");
    EXPECT_EQ(DosReadAt(h, 9, buf, 2, &done), kDosOk);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(DosSeek(h, kSeekCur, 0, &pos), kDosOk);
    EXPECT_EQ(pos, 9u);
    EXPECT_EQ(DosReadAt(h, 0x80000000u, buf, 2, &done), kDosInvalidFunction);
    EXPECT_EQ(DosSeek(h, kSeekCur, -10, &pos), kDosInvalidFunction);
    EXPECT_EQ(DosSeek(h, 3, 0, &pos), kDosInvalidFunction);
    EXPECT_EQ(DosClose(h), kDosOk);
    EXPECT_EQ(DosClose(h), kDosInvalidHandle);
    EXPECT_EQ(tmp.Read("c/NEW.DAT"), "0123");
    // Create again empties it.
    ASSERT_EQ(DosCreate("new.dat", 0, &h), kDosOk);
    (void)DosClose(h);  // not what this checks
    EXPECT_EQ(tmp.Read("c/NEW.DAT"), "");
}

TEST_F(Files, AccessModesAndHandleErrors) {
    tmp.Write("c/F.TXT", "abc");
    uint16_t h, done;
    char buf[4];
    ASSERT_EQ(DosOpen("F.TXT", kOpenWrite, &h), kDosOk);
    EXPECT_EQ(DosRead(h, buf, 3, &done), kDosAccessDenied);
    EXPECT_EQ(DosReadAt(h, 0, buf, 3, &done), kDosAccessDenied);
    (void)DosClose(h);  // not what this checks
    ASSERT_EQ(DosOpen("F.TXT", kOpenRead, &h), kDosOk);
    EXPECT_EQ(DosWrite(h, "x", 1, &done), kDosAccessDenied);
    (void)DosClose(h);  // not what this checks
    EXPECT_EQ(DosOpen("F.TXT", 3, &h), kDosInvalidAccess);
    EXPECT_EQ(DosOpen("F.TXT", 0x40 | kOpenRead, &h), kDosOk);  // deny none: no meaning
    (void)DosClose(h);  // not what this checks

    // Deny write, for reading: refused while another open may write to the
    // file (another program's, or this one's), not for readers.
    uint16_t reader, writer;
    ASSERT_EQ(DosOpen("F.TXT", kOpenRead, &reader), kDosOk);
    int hostReader = open((tmp / "c/F.TXT").c_str(), O_RDONLY);
    EXPECT_EQ(DosOpen("F.TXT", kOpenRead | kOpenDenyWrite, &h), kDosOk);
    (void)DosClose(h);  // not what this checks
    int hostWriter = open((tmp / "c/F.TXT").c_str(), O_WRONLY | O_APPEND);
    EXPECT_EQ(DosOpen("F.TXT", kOpenRead | kOpenDenyWrite, &h), kDosSharingViolation);
    close(hostWriter);
    ASSERT_EQ(DosOpen("F.TXT", kOpenReadWrite, &writer), kDosOk);
    EXPECT_EQ(DosOpen("F.TXT", kOpenRead | kOpenDenyWrite, &h), kDosSharingViolation);
    (void)DosClose(writer);  // not what this checks
    EXPECT_EQ(DosOpen("F.TXT", kOpenRead | kOpenDenyWrite, &h), kDosOk);
    (void)DosClose(h);  // not what this checks
    (void)DosClose(reader);  // not what this checks
    close(hostReader);
    EXPECT_EQ(DosRead(19, buf, 1, &done), kDosInvalidHandle);
    EXPECT_EQ(DosReadAt(19, 0, buf, 1, &done), kDosInvalidHandle);
    EXPECT_EQ(DosOpen("NONE.TXT", kOpenRead, &h), kDosFileNotFound);
    EXPECT_EQ(DosOpen("NODIR\\F.TXT", kOpenRead, &h), kDosPathNotFound);

    // 20 handles in all: 15 files beside the five standard ones; a closed
    // handle is given again, the lowest first.
    std::vector<uint16_t> hs;
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(DosOpen("F.TXT", kOpenRead, &h), kDosOk);
        hs.push_back(h);
    }
    EXPECT_EQ(DosOpen("F.TXT", kOpenRead, &h), kDosTooManyOpenFiles);
    (void)DosClose(hs[7]);  // not what this checks
    EXPECT_EQ(DosClose(3), kDosOk);  // AUX
    ASSERT_EQ(DosOpen("F.TXT", kOpenRead, &h), kDosOk);
    EXPECT_EQ(h, 3);
    ASSERT_EQ(DosOpen("F.TXT", kOpenRead, &h), kDosOk);
    EXPECT_EQ(h, hs[7]);
}

TEST_F(Files, DeleteRenameMakeDir) {
    tmp.Write("c/A.TXT", "a");
    tmp.Write("c/B.TXT", "b");
    tmp.MakeDir("c/DIR");
    tmp.MakeDir("d");
    Restart({{"DOSDRIVE_C", tmp / "c"}, {"DOSDRIVE_D", tmp / "d"}});
    EXPECT_EQ(DosRename("A.TXT", "B.TXT"), kDosAccessDenied);
    EXPECT_EQ(DosRename("A.TXT", "D:\\A.TXT"), kDosNotSameDevice);
    EXPECT_EQ(DosRename("NONE.TXT", "X.TXT"), kDosFileNotFound);
    EXPECT_EQ(DosRename("A.TXT", "NODIR\\A.TXT"), kDosPathNotFound);
    EXPECT_EQ(DosRename("a.txt", "dir\\moved.txt"), kDosOk);
    EXPECT_EQ(tmp.Read("c/DIR/MOVED.TXT"), "a");
    EXPECT_EQ(DosRename("DIR", "FOLDER"), kDosOk);  // a directory in place
    EXPECT_EQ(DosRename("FOLDER", "DIR\\FOLDER"), kDosPathNotFound);
    EXPECT_EQ(DosChangeDir("FOLDER"), kDosOk);
    EXPECT_EQ(DosRename("\\FOLDER", "\\OTHER"), kDosAccessDenied);  // it is current
    EXPECT_EQ(DosChangeDir("\\"), kDosOk);
    EXPECT_EQ(DosDelete("FOLDER"), kDosAccessDenied);
    EXPECT_EQ(DosDelete("B.TXT"), kDosOk);
    EXPECT_EQ(DosDelete("B.TXT"), kDosFileNotFound);
    EXPECT_EQ(DosDelete("*.TXT"), kDosFileNotFound);
    EXPECT_EQ(DosMakeDir("FOLDER"), kDosAccessDenied);
    EXPECT_EQ(DosMakeDir("NODIR\\SUB"), kDosPathNotFound);
    EXPECT_EQ(DosMakeDir("new"), kDosOk);
    EXPECT_EQ(List("*.*", 0x37), (std::vector<std::string>{"FOLDER", "NEW"}));
    EXPECT_TRUE(access((tmp / "c/NEW").c_str(), F_OK) == 0);  // created under its DOS name
}

TEST_F(Files, AttributesFromPermissionAndSambaAttribute) {
    struct { const char* name; std::string xattr; mode_t mode; bool dir; uint16_t attrib; } cases[] = {
        {"PLAIN.TXT", "", 0644, false, kAttrArchive},
        {"HIDDEN.TXT", "0x22", 0644, false, kAttrHidden | kAttrArchive},
        {"SYSTEM.TXT", "0x4", 0644, false, kAttrSystem},
        {"NOARCH.TXT", "0x0", 0644, false, 0},
        {"READONLY.TXT", "", 0444, false, kAttrReadOnly | kAttrArchive},
        {"ROXATTR.TXT", "0x21", 0644, false, kAttrArchive},  // read-only: permission decides
        {"BLOB.TXT", std::string("0x26\0\0\3\0\0\0\x11\0", 12), 0644, false,
         kAttrHidden | kAttrSystem | kAttrArchive},
        {"BAD.TXT", "junk", 0644, false, kAttrArchive},
        {"DIR", "", 0755, true, kAttrDirectory},
        {"HIDDIR", "0x12", 0755, true, kAttrDirectory | kAttrHidden},
    };
    for (const auto& c : cases) {
        std::string p = tmp / (std::string("c/") + c.name);
        if (c.dir) tmp.MakeDir(std::string("c/") + c.name);
        else tmp.Write(std::string("c/") + c.name, "x");
        if (!c.xattr.empty()) setxattr(p.c_str(), "user.DOSATTRIB", c.xattr.data(), c.xattr.size(), 0);
        chmod(p.c_str(), c.mode);
        uint16_t a = 0xFFFF;
        EXPECT_EQ(DosGetAttrib(c.name, &a), kDosOk) << c.name;
        EXPECT_EQ(a, c.attrib) << c.name;
    }
}

TEST_F(Files, SetAttributesWritesThemBack) {
    tmp.Write("c/F.TXT", "x");
    std::string p = tmp / "c/F.TXT";
    uint16_t a, h;
    EXPECT_EQ(DosSetAttrib("F.TXT", kAttrHidden | kAttrSystem | kAttrReadOnly), kDosOk);
    EXPECT_EQ(GetXattr(p), "0x7");
    EXPECT_EQ(DosGetAttrib("F.TXT", &a), kDosOk);
    EXPECT_EQ(a, kAttrHidden | kAttrSystem | kAttrReadOnly);
    EXPECT_EQ(DosOpen("F.TXT", kOpenReadWrite, &h), kDosAccessDenied);  // also for root
    EXPECT_EQ(DosDelete("F.TXT"), kDosAccessDenied);
    EXPECT_EQ(DosCreate("F.TXT", 0, &h), kDosAccessDenied);
    EXPECT_EQ(DosSetAttrib("F.TXT", kAttrArchive), kDosOk);
    EXPECT_EQ(DosGetAttrib("F.TXT", &a), kDosOk);
    EXPECT_EQ(a, kAttrArchive);
    EXPECT_EQ(DosSetAttrib("F.TXT", kAttrDirectory), kDosAccessDenied);
    EXPECT_EQ(DosSetAttrib("F.TXT", kAttrVolume), kDosAccessDenied);
    EXPECT_EQ(DosSetAttrib("NONE.TXT", 0), kDosFileNotFound);

    // Created read-only and hidden: the creating handle still writes.
    ASSERT_EQ(DosCreate("RO.TXT", kAttrReadOnly | kAttrHidden, &h), kDosOk);
    uint16_t done;
    EXPECT_EQ(DosWrite(h, "data", 4, &done), kDosOk);
    (void)DosClose(h);  // not what this checks
    EXPECT_EQ(tmp.Read("c/RO.TXT"), "data");
    EXPECT_EQ(DosGetAttrib("RO.TXT", &a), kDosOk);
    EXPECT_EQ(a, kAttrReadOnly | kAttrHidden | kAttrArchive);
    EXPECT_EQ(DosCreate("VOL", kAttrVolume, &h), kDosAccessDenied);

    // A write sets the archive bit again, as DOS does.
    EXPECT_EQ(DosSetAttrib("F.TXT", 0), kDosOk);
    ASSERT_EQ(DosOpen("F.TXT", kOpenWrite, &h), kDosOk);
    (void)DosWrite(h, "y", 1, &done);  // not what this checks
    (void)DosClose(h);  // not what this checks
    EXPECT_EQ(DosGetAttrib("F.TXT", &a), kDosOk);
    EXPECT_EQ(a, kAttrArchive);
}

// A drive whose directory is missing is a drive without a disk: not ready,
// or error 83 when the critical error is answered Fail.
TEST_F(Files, MissingDriveDirectoryIsNotReady) {
    Restart({{"DOSDRIVE_C", tmp / "c"}, {"DOSDRIVE_A", tmp / "floppy"}});
    uint16_t h;
    EXPECT_EQ(DosOpen("A:\\X.TXT", kOpenRead, &h), kDosNotReady);
    EXPECT_EQ(List("A:\\*.*", 0x27), std::vector<std::string>{"#21"});
    CritErrFailBegin();
    CritErrFailBegin();
    CritErrFailEnd();  // nested: still answered Fail
    EXPECT_EQ(List("A:\\*.*", 0x27), std::vector<std::string>{"#83"});
    EXPECT_EQ(DosCreate("A:\\X.TXT", 0, &h), kDosFailOnInt24);
    CritErrFailEnd();
    EXPECT_EQ(DosMakeDir("A:\\X"), kDosNotReady);
    DosSelectDisk(0);  // selecting needs no disk
    EXPECT_EQ(DosCurrentDisk(), 0);
    tmp.MakeDir("floppy");  // the disk is put in
    EXPECT_EQ(DosCreate("X.TXT", 0, &h), kDosOk);
}

TEST_F(Files, DefaultDriveIsWorkingDirectory) {
    tmp.Write("c/HERE.TXT", "here");
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(chdir((tmp / "c").c_str()), 0);
    Restart({});
    EXPECT_EQ(DosCurrentDisk(), 2);
    EXPECT_EQ(ReadDos("C:\\HERE.TXT"), "here");
    EXPECT_EQ(ReadDos("D:\\HERE.TXT"), "#3");
    ASSERT_EQ(chdir(old), 0);
    // With only D: mapped, C: is no drive and D: is current.
    tmp.MakeDir("d");
    Restart({{"DOSDRIVE_D", tmp / "d"}});
    EXPECT_EQ(DosCurrentDisk(), 3);
    EXPECT_EQ(ReadDos("C:\\HERE.TXT"), "#3");
}

// CON, NUL, PRN, AUX, COM1-COM4, LPT1-LPT3 and CLOCK$ are devices in every
// directory, with any extension: host entries of those names are no files
// or directories to DOS, and opening the name reaches the device (CON the
// screen and keyboard, the others the bit bucket).
TEST_F(Files, DeviceNamesAreDevices) {
    for (const char* n : {"con", "NUL.TXT", "prn.dat", "Aux", "com1", "COM4.X", "lpt3", "clock$"})
        tmp.Write(std::string("c/") + n, "host file");
    tmp.Write("c/lpt1/INSIDE.TXT", "inside");  // a directory called LPT1
    tmp.Write("c/COM5", "com5");               // not a device
    tmp.Write("c/CONFIG.SYS", "config");
    tmp.MakeDir("c/SUB");
    EXPECT_EQ(List("*.*", 0x37), (std::vector<std::string>{"COM5", "CONFIG.SYS", "SUB"}));
    EXPECT_EQ(List("NUL.TXT", 0x37), std::vector<std::string>{"#18"});
    EXPECT_EQ(ReadDos("LPT1\\INSIDE.TXT"), "#3");
    EXPECT_EQ(ReadDos("NUL"), "");
    EXPECT_EQ(ReadDos("SUB\\nul.txt"), "");
    EXPECT_EQ(ReadDos("clock$"), "");
    EXPECT_EQ(ReadDos("COM5"), "com5");
    EXPECT_EQ(ReadDos("NODIR\\NUL"), "#3");  // the directory must be there

    uint16_t h, done;
    ASSERT_EQ(DosCreate("NUL.TXT", 0, &h), kDosOk);
    EXPECT_EQ(DosWrite(h, "gone", 4, &done), kDosOk);
    EXPECT_EQ(done, 4);
    (void)DosClose(h);  // not what this checks
    ASSERT_EQ(DosOpen("C:\\SUB\\CON.DOC", kOpenReadWrite, &h), kDosOk);
    EXPECT_EQ(DosWrite(h, "on screen", 9, &done), kDosOk);
    (void)DosClose(h);  // not what this checks
    char row[81];
    HostScreenRow(0, row);
    EXPECT_STREQ(row, "on screen");
    EXPECT_EQ(DosDelete("PRN.DAT"), kDosAccessDenied);
    EXPECT_EQ(DosRename("CONFIG.SYS", "AUX"), kDosAccessDenied);
    EXPECT_EQ(DosRename("COM1", "X.TXT"), kDosFileNotFound);
    EXPECT_EQ(DosMakeDir("LPT2"), kDosAccessDenied);
    EXPECT_EQ(DosChangeDir("LPT1"), kDosPathNotFound);
    uint16_t a;
    EXPECT_EQ(DosGetAttrib("CON", &a), kDosFileNotFound);
    for (const char* n : {"con", "NUL.TXT", "prn.dat", "Aux", "com1", "COM4.X", "lpt3", "clock$"})
        EXPECT_EQ(tmp.Read(std::string("c/") + n), "host file") << n;
    EXPECT_EQ(tmp.Read("c/CONFIG.SYS"), "config");
}

// Create on a file that exists empties it; two programs creating one file
// at once (each creating, writing, closing and deleting it over and over)
// both get it every time.
TEST_F(Files, CreatesRacingOnOneNameBothSucceed) {
    auto creator = [] {
        HostReset();
        int refused = 0;
        for (int i = 0; i < 400; ++i) {
            uint16_t h, done;
            if (DosCreate("RACE.TXT", 0, &h) != kDosOk) {
                ++refused;
                continue;
            }
            (void)DosWrite(h, "x", 1, &done);  // not what this checks
            (void)DosClose(h);  // not what this checks
            (void)DosDelete("RACE.TXT");  // not what this checks
        }
        _exit(refused > 99 ? 99 : refused);
    };
    pid_t a = fork();
    if (a == 0) creator();
    pid_t b = fork();
    if (b == 0) creator();
    for (pid_t pid : {a, b}) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "creates refused";
    }
}

}  // namespace
