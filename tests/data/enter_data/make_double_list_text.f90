! Writes double_list_text.txt: one line per value, the value as written in a keyword file and the text a
! list-directed write of it as a 64-bit real gives (leading blanks removed), separated by a '|'.
!   gfortran make_double_list_text.f90 -o make_double_list_text && ./make_double_list_text > double_list_text.txt
program make_double_list_text
  implicit none
  character(len=24), parameter :: inputs(*) = [character(len=24) :: &
    '0', '-0', '0.25', '1', '-1.5', '0.1', '0.09999', '0.09999999999999999', '3.14159265358979', &
    '123456789.123', '1e15', '9899999475269632', '-9899999475269632', '1e16', '-1e16', &
    '12345678901234567', '99999999999999990', '1e17', '-2.5e20', '1e-5', '1.5e-300', '1.7976931348623157e308']
  character(len=64) :: text
  character(len=24) :: input
  real(8) :: x
  integer :: i
  do i = 1, size(inputs)
    input = inputs(i)
    read (input, *) x
    write (text, *) x
    write (*, '(a,"|",a)') trim(inputs(i)), trim(adjustl(text))
  end do
end program make_double_list_text
