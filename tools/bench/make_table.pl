#!/usr/bin/perl
# Writes a usage table DAVENOLK.DBF of N records (about 1 in 50 deleted)
# and the same records as text lines NAME|HITS|DATE for GNU sort.
#   make_table.pl N TABLE.DBF LINES.TXT
use strict;
use warnings;

my ($n, $dbf, $txt) = @ARGV;
die "usage: $0 N TABLE.DBF LINES.TXT\n" unless defined $txt;
open(my $t, '>:raw', $dbf) or die "$dbf: $!";
open(my $l, '>:raw', $txt) or die "$txt: $!";
my @fields = (['FILE_NAME', 'C', 50], ['HITS', 'N', 6], ['DATE', 'D', 8]);
my $reclen = 1 + 50 + 6 + 8;
my $hdrlen = 32 + 32 * @fields + 1;
print $t pack('C C3 V v v x20', 3, 126, 12, 20, $n, $hdrlen, $reclen);
print $t pack('a11 a1 x4 C C x14', @$_[0], @$_[1], @$_[2], 0) for @fields;
print $t "\r";
my $seed = 12345;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed >> 16; }
my @dirs = qw(DOS WINDOWS WORDPROC GAMES TOOLS UTIL BIN APPS DATA TEMP);
for my $i (1 .. $n) {
    my $name = sprintf('C:\\%s\\%s\\F%07d.EXE', $dirs[rnd() % 10], $dirs[rnd() % 10], (rnd() * 32768 + rnd()) % 10000000);
    my $hits = rnd() % 5000;
    my $date = sprintf('%04d%02d%02d', 1988 + rnd() % 20, 1 + rnd() % 12, 1 + rnd() % 28);
    my $mark = (rnd() % 50 == 0) ? '*' : ' ';
    print $t $mark, sprintf('%-50s%6d%s', $name, $hits, $date);
    print $l sprintf("%-50s|%6d|%s\n", $name, $hits, $date) if $mark eq ' ';
}
print $t "\x1a";
close $t;
close $l;
