#!/usr/bin/perl
# Writes an access log as the logger writes it: N records of 52 bytes (a
# name blank-padded to 50, CR LF), the names drawn from DISTINCT file names,
# some far more often than others.
#   make_log.pl N DISTINCT LOG
use strict;
use warnings;

my ($n, $distinct, $log) = @ARGV;
die "usage: $0 N DISTINCT LOG\n" unless defined $log;
my @dirs = qw(DOS WINDOWS WORDPROC GAMES TOOLS UTIL BIN APPS DATA TEMP);
my @ext = qw(EXE COM DOC TXT DBF);
my $seed = 2024;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed >> 8; }
my @names = map {
    sprintf('C:\\%s\\%s\\F%06d.%s', $dirs[$_ % 10], $dirs[int($_ / 10) % 10], $_, $ext[$_ % 5])
} 0 .. $distinct - 1;
open(my $l, '>:raw', $log) or die "$log: $!";
for (1 .. $n) {
    # Two draws, the smaller kept: low numbers come up more often.
    my ($a, $b) = (rnd() % $distinct, rnd() % $distinct);
    print $l sprintf("%-50s\r\n", $names[$a < $b ? $a : $b]);
}
close $l or die "$log: $!";
