#!/usr/bin/perl
# Perl's XBase as an independent reader and writer for the kit's tests.
#
#   xbase_oracle.pl create FILE NAME:TYPE:LENGTH:DECIMALS,...
#       makes a table; stdin has one record per line: "*" (deleted) or "-",
#       then the field values, all separated by tabs (an empty value is blank)
#   xbase_oracle.pl walk FILE.NDX
#       every entry in index order: "record<TAB>key" per line
#   xbase_oracle.pl seek FILE.NDX
#       for each key on stdin, the first entry with a key >= it, or "-"
#
# Numeric keys are printed with 17 significant digits.
use strict;
use warnings;
use XBase;
use XBase::Index;

binmode STDIN;
binmode STDOUT;

my ($command, $file, @rest) = @ARGV;
die "usage: $0 create|walk|seek FILE ...\n" unless defined $file;

sub show_key {
    my ($index, $key) = @_;
    return $index->{'key_type'} ? sprintf('%.17g', $key) : $key;
}

if ($command eq 'create') {
    my (@names, @types, @lengths, @decimals);
    for my $spec (split /,/, $rest[0]) {
        my ($name, $type, $length, $decimal) = split /:/, $spec;
        push @names, $name;
        push @types, $type;
        push @lengths, $length;
        push @decimals, $decimal // 0;
    }
    # XBase adds ".dbf" unless the name ends in it (lower case).
    my $made = "$file.tmp.dbf";
    unlink $made;
    my $table = XBase->create(name => $made, field_names => \@names,
        field_types => \@types, field_lengths => \@lengths,
        field_decimals => \@decimals) or die XBase->errstr;
    my $n = 0;
    while (my $line = <STDIN>) {
        chomp $line;
        my ($mark, @values) = split /\t/, $line, -1;
        @values = map { $_ eq '' ? undef : $_ } @values;
        $table->set_record($n, @values) or die $table->errstr;
        $table->delete_record($n) if $mark eq '*';
        ++$n;
    }
    $table->close;
    rename $made, $file or die "rename: $!";
} elsif ($command eq 'walk') {
    my $index = XBase::Index->new($file) or die XBase::Index->errstr;
    $index->prepare_select;
    while (my ($key, $record) = $index->fetch) {
        print $record, "\t", show_key($index, $key), "\n";
    }
} elsif ($command eq 'seek') {
    my $index = XBase::Index->new($file) or die XBase::Index->errstr;
    while (my $sought = <STDIN>) {
        chomp $sought;
        $index->prepare_select_eq($sought);
        my ($key, $record) = $index->fetch;
        print defined $record ? $record . "\t" . show_key($index, $key) . "\n" : "-\n";
    }
} else {
    die "unknown command $command\n";
}
