#!/usr/bin/perl
# Writes a usage table (dBASE III: FILE_NAME C 50, HITS N 6, DATE D 8) with
# one record per line of standard input, in input order; a line that starts
# with "*" gives a deleted record for the name after it.
#   usage_table.pl TABLE.DBF < NAMES
use strict;
use warnings;

my ($dbf) = @ARGV;
die "usage: $0 TABLE.DBF < NAMES\n" unless defined $dbf;
my @records;
while (my $name = <STDIN>) {
    $name =~ s/\r?\n\z//;
    my $mark = $name =~ s/\A\*// ? '*' : ' ';
    push @records, $mark . sprintf('%-50.50s%6d%s', $name, 1, '19940316');
}
open(my $t, '>:raw', $dbf) or die "$dbf: $!";
my @fields = (['FILE_NAME', 'C', 50], ['HITS', 'N', 6], ['DATE', 'D', 8]);
print $t pack('C C3 V v v x20', 3, 94, 3, 16, scalar @records, 32 + 32 * @fields + 1, 1 + 50 + 6 + 8);
print $t pack('a11 a1 x4 C C x14', @$_[0], @$_[1], @$_[2], 0) for @fields;
print $t "\r", @records, "\x1a";
close $t or die "$dbf: $!";
